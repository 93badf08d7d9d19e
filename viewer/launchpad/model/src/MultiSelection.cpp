/*
 * Keeps the selection of a list of items through mouse, keyboard and rubber band input. m_order
 * holds the visible items in display order, and counting and listing go by it, so a selected item
 * outside it stays selected but is not reported. The caret is the item last moved to, and the
 * anchor is the fixed end of a shift range. Press acts when the button goes down and Click
 * completes it; BeginBand must come before UpdateBand.
 */
#include "viewer/launchpad/MultiSelection.h"

#include <algorithm>

namespace launchpad {

void MultiSelection::SetOrder(std::vector<Item> visible) { m_order = std::move(visible); }

bool MultiSelection::IsSelected(Item item) const { return m_selected.count(item) != 0; }

int MultiSelection::Count() const { return static_cast<int>(Selected().size()); }

std::vector<MultiSelection::Item> MultiSelection::Selected() const {
    std::vector<Item> items;
    for (Item item : m_order) {
        if (IsSelected(item)) {
            items.push_back(item);
        }
    }
    return items;
}

MultiSelection::Item MultiSelection::First() const {
    for (Item item : m_order) {
        if (IsSelected(item)) {
            return item;
        }
    }
    return kNone;
}

void MultiSelection::SetSelected(Item item, bool selected) {
    if (item == kNone) {
        return;
    }
    if (selected) {
        m_selected.insert(item);
    } else {
        m_selected.erase(item);
    }
}

void MultiSelection::SelectAll(bool select) {
    m_selected.clear();
    if (select) {
        m_selected.insert(m_order.begin(), m_order.end());
    }
}

void MultiSelection::SelectAllExcept(bool select, Item except) {
    // Read first, because SelectAll clears the item's state.
    const bool keep = IsSelected(except);
    SelectAll(select);
    SetSelected(except, keep);
}

void MultiSelection::SelectRange(Item from, Item to, bool clearOthers) {
    if (clearOthers) {
        m_selected.clear();
    }
    auto a = std::find(m_order.begin(), m_order.end(), from);
    auto b = std::find(m_order.begin(), m_order.end(), to);
    // When either end is not visible there is no range to span, so only the item moved to is
    // selected.
    if (a == m_order.end() || b == m_order.end()) {
        SetSelected(to, true);
        return;
    }
    if (b < a) {
        std::swap(a, b);
    }
    // With the order 1 to 5, going from 4 to 2 swaps the ends and selects 2, 3 and 4; the + 1
    // takes in the last one.
    m_selected.insert(a, b + 1);
}

void MultiSelection::Deselect(const std::vector<Item>& items) {
    for (Item item : items) {
        m_selected.erase(item);
    }
}

void MultiSelection::Remove(Item item) {
    m_selected.erase(item);
    // Left in the snapshot, the item would come back into the selection at the next UpdateBand
    // with ctrl or shift.
    m_bandStart.erase(item);
    if (m_caret == item) {
        m_caret = kNone;
    }
    if (m_anchor == item) {
        m_anchor = kNone;
    }
    if (m_clickedFirst == item) {
        m_clickedFirst = kNone;
        m_clickedCount = 0;
    }
    m_order.erase(std::remove(m_order.begin(), m_order.end(), item), m_order.end());
}

void MultiSelection::Reset() { *this = MultiSelection(); }

void MultiSelection::Press(Item item, Button button, Keys keys) {
    if (button == Button::Left) {
        if (!keys.shift && !keys.ctrl) {
            // Pressing an item that is already selected keeps the others, so that all of them can
            // be dragged; Click reduces the selection to the one item.
            if (!IsSelected(item)) {
                SelectAll(false);
            }
            m_caret = item;
            SetSelected(item, true);
            m_anchor = kNone;
        } else if (keys.ctrl && !keys.shift) {
            // The item is toggled in Click and not here; toggling in both would cancel out.
            m_anchor = kNone;
        } else {
            if (m_anchor == kNone) {
                // The anchor outlives the press, so later ranges turn about the same item: press
                // 3, shift-press 6 selects 3 to 6, then shift-press 4 selects 3 to 4.
                m_anchor = m_caret != kNone ? m_caret : item;
            }
            SelectRange(m_anchor, item, !keys.ctrl);
            m_caret = item;
        }
        return;
    }
    if (!keys.shift && !keys.ctrl) {
        if (!IsSelected(item)) {
            SelectAll(false);
        }
        m_caret = item;
        SetSelected(item, true);
    } else if (keys.ctrl) {
        m_anchor = item;
    }
}

MultiSelection::ClickAction MultiSelection::Click(Item item, Button button, Keys keys, bool onLabel) {
    if (keys.shift || button == Button::Right) {
        ForgetClick();
        return ClickAction::Click;
    }
    // Must be worked out before the selection changes below. A rename takes a second plain click
    // on the label of the item that the previous click left as the only one selected.
    const bool wasOnlySelected = m_clickedFirst == item && m_clickedCount == 1;
    if (keys.ctrl) {
        SetSelected(item, !IsSelected(item));
    } else {
        SelectAll(false);
        SetSelected(item, true);
    }
    m_caret = item;
    m_clickedFirst = First();
    m_clickedCount = Count();
    if (wasOnlySelected && onLabel && !keys.ctrl && m_clickedCount == 1) {
        return ClickAction::Rename;
    }
    return ClickAction::Click;
}

void MultiSelection::BeginDrag(Item item) {
    m_caret = item;
    SetSelected(item, true);
}

void MultiSelection::BeginBand() { m_bandStart = m_selected; }

// Each update starts from the snapshot, so items the band leaves again get their old state back.
// With ctrl the band toggles: 1 and 2 selected and a band over 2 and 3 gives 1 and 3.
void MultiSelection::UpdateBand(const std::vector<Item>& inBand, Keys keys) {
    if (keys.ctrl) {
        m_selected = m_bandStart;
        for (Item item : inBand) {
            SetSelected(item, m_bandStart.count(item) == 0);
        }
        return;
    }
    if (keys.shift) {
        m_selected = m_bandStart;
    } else {
        m_selected.clear();
    }
    m_selected.insert(inBand.begin(), inBand.end());
}

void MultiSelection::ClickOnNothing() {
    SelectAll(false);
    ForgetClick();
}

void MultiSelection::KeyMove(Item next, Keys keys) {
    if (next == kNone) {
        return;
    }
    // Taken before the caret moves: from caret 2, shift moves to 3 and 4 select 2 to 3 and then 2
    // to 4. A move with ctrl alone shifts the caret and leaves the selection as it is.
    if (m_anchor == kNone) {
        m_anchor = m_caret;
    }
    if (!keys.shift && !keys.ctrl) {
        m_anchor = kNone;
        SelectAll(false);
        m_caret = next;
        SetSelected(next, true);
    } else if (keys.shift) {
        SelectRange(m_anchor != kNone ? m_anchor : next, next, true);
        m_caret = next;
    } else {
        m_caret = next;
    }
}

void MultiSelection::ForgetClick() {
    m_clickedFirst = kNone;
    m_clickedCount = 0;
}

} // namespace launchpad
