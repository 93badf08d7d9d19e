/*
 * Bundles the panes a view works with and the callbacks it uses to reach them. A callback is set
 * only if its pane was given, so callers must check for an empty one.
 */
#include "panes/qt/ViewLinks.h"

#include "panes/qt/ModalRunner.h"
#include "panes/qt/MonoWnd.h"
#include "panes/qt/ShuWin.h"

ViewPaneLinks MakeViewPaneLinks(CSHUWin* shu, QObject* sampling, CMonoWnd* mono) {
    return MakeViewPaneLinks(shu, sampling, mono, ProcessShuUnits());
}

ViewPaneLinks MakeViewPaneLinks(CSHUWin* shu, QObject* sampling, CMonoWnd* mono,
                            SHUContainerModel::Units units) {
    ViewPaneLinks links;
    links.shuPane = shu;
    links.samplingPane = sampling;
    links.monoPane = mono;
    if (shu) {
        // The links may outlive the pane; the guarded pointer turns null then, and shuType answers
        // -1.
        QPointer<CSHUWin> pane = shu;
        links.shuType = [pane] { return pane ? pane->Model().shuType : -1; };
        links.selectShu = [pane, units](int& type, bool& makeDefault) {
            CSwitchSHUDlg dialog(units, pane ? pane->window() : nullptr);
            dialog.Model().selection = type;
            dialog.Init();
            if (panes::RunModal(dialog) != QDialog::Accepted)
                return false;
            // The caller's type and default flag are written only after OK, so a cancelled dialog
            // leaves both as they were.
            type = dialog.Model().selection;
            makeDefault = dialog.Model().setAsDefault != 0;
            return true;
        };
    }
    if (mono) {
        QPointer<CMonoWnd> pane = mono;
        links.selectMonoPage = [pane](int kind) {
            if (pane)
                pane->SelectMonoPage(kind);
        };
    }
    return links;
}
