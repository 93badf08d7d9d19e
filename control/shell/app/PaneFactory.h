#pragma once
// The program's panes in the main form view's places: signal mode with its
// measurement pages, sample handling, temperature, misc, monochromator,
// sampling, repeats and the sequencer.

class CMainFrame;
class CZirvanXPView;

// Puts the panes in their places and tells the view about them; once, after
// the instrument has been built.
void InstallPanes(CZirvanXPView& view);

// The frame takes the size its panes ask for, within the screen (title bar
// and border included); where that is smaller, the form scrolls.
void FitFrameToPanes(CMainFrame& frame);
