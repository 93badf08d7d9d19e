#pragma once
// The view's links to the panes it reaches by itself: the change-SHU
// command's selection dialog (CSwitchSHUDlg) over the sample-handling
// pane, the monochromator pane's page choice (WM_SELECT_MONO_PAGE) and the
// receivers of WM_SHU_CHANGED and WM_MONO_NOTIFY_4D0. The program sets
// them on the view once the panes are placed.

#include "panes/SHUContainerModel.h"
#include "shell/qt/ViewPaneLinks.h"

class CMonoWnd;
class CSHUWin;

// Null panes leave their links empty. The selection dialog checks units
// (by default the process-wide ones) and runs through panes::RunModal.
ViewPaneLinks MakeViewPaneLinks(CSHUWin* shu, QObject* sampling, CMonoWnd* mono);
ViewPaneLinks MakeViewPaneLinks(CSHUWin* shu, QObject* sampling, CMonoWnd* mono,
                            SHUContainerModel::Units units);
