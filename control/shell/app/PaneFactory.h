#pragma once
// The program's panes in the main form view's places: the panes that are
// built (signal mode, sampling, repeats, sequencer) and, until their own
// panes exist, stand-ins that keep a run possible: the circular dichroism
// page of the signal-mode pane and a fixed wavelength scan in the
// monochromator's place. The other places keep their note.

class CZirvanXPView;

// Puts the panes in their places and tells the view about them; once, after
// the instrument has been built.
void InstallPanes(CZirvanXPView& view);
