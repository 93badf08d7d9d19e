#pragma once
// Which buttons a wizard offers on which page: Back everywhere but on the
// first page, Finish in place of Next on the last one. The wizard sheet
// (shell/qt/WizardPropertySheet.h) sets them from these rules whenever it
// opens or moves.

enum WizardButton : unsigned {
    PSWIZB_BACK = 0x1,
    PSWIZB_NEXT = 0x2,
    PSWIZB_FINISH = 0x4,
};

// On opening: Finish alone for fewer than two pages, else Next.
unsigned WizardButtonsOnOpen(int pageCount);
// Back pressed on page `index` (counted from 0, before the move): Back and
// Next when the page reached is not the first (index > 1), else Next alone.
unsigned WizardButtonsOnBack(int index);
// Next pressed on page `index` (before the move) of pageCount: Back and
// Finish when the page reached is the last (index >= pageCount - 2), else
// Back and Next.
unsigned WizardButtonsOnNext(int index, int pageCount);
