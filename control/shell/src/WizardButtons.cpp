/*
 * Chooses the wizard buttons for the page about to show; index is the page being left.
 */
#include "shell/WizardButtons.h"

unsigned WizardButtonsOnOpen(int pageCount) {
    return pageCount < 2 ? PSWIZB_FINISH : PSWIZB_NEXT;
}

unsigned WizardButtonsOnBack(int index) {
    return index > 1 ? (PSWIZB_BACK | PSWIZB_NEXT) : PSWIZB_NEXT;
}

unsigned WizardButtonsOnNext(int index, int pageCount) {
    // With 3 pages, leaving index 1 leads to the last page, hence Finish.
    return index >= pageCount - 2 ? (PSWIZB_BACK | PSWIZB_FINISH) : (PSWIZB_BACK | PSWIZB_NEXT);
}
