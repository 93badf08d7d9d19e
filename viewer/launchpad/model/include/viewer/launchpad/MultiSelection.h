#pragma once
// The selection rules of the launch pad's folder tree, without the tree:
// several items may be selected by mouse, keyboard and rubber band; one item
// is the caret (the focused item); Shift ranges run from an anchor.
//
// Items are opaque keys. The tree hands over its visible items in tree order
// (SetOrder) before each operation; ranges and "first selected" follow that
// order, and items that are not visible count as not selected.

#include <cstdint>
#include <set>
#include <vector>

namespace launchpad {

class MultiSelection {
public:
    using Item = uintptr_t;
    static constexpr Item kNone = 0;

    enum class Button { Left, Right };
    struct Keys {
        bool shift = false;
        bool ctrl = false;
    };
    enum class ClickAction {
        Click,  // tell the form of a click
        Rename, // a second click on the label of the only selected item
    };

    void SetOrder(std::vector<Item> visible);
    const std::vector<Item>& Order() const { return m_order; }

    bool IsSelected(Item item) const;
    int Count() const;
    // The selected visible items in tree order.
    std::vector<Item> Selected() const;
    Item First() const;
    Item Caret() const { return m_caret; }
    Item Anchor() const { return m_anchor; }

    void SetSelected(Item item, bool selected);
    void SetCaret(Item item) { m_caret = item; }
    void SelectAll(bool select);
    void SelectAllExcept(bool select, Item except);
    // Selects the visible items from one to the other (either order).
    void SelectRange(Item from, Item to, bool clearOthers);
    // Deselects items (those below a folder that collapses).
    void Deselect(const std::vector<Item>& items);
    // Forgets everything about an item that left the tree.
    void Remove(Item item);
    void Reset();

    // A button went down on an item.
    void Press(Item item, Button button, Keys keys);
    // The button came up on the item without a drag.
    ClickAction Click(Item item, Button button, Keys keys, bool onLabel);
    // A drag starts from the item.
    void BeginDrag(Item item);

    // Rubber band: begun away from any item, updated with the items that
    // meet the band, or ended as a click without a move.
    void BeginBand();
    void UpdateBand(const std::vector<Item>& inBand, Keys keys);
    void ClickOnNothing();

    // Up or Down moved the caret to next.
    void KeyMove(Item next, Keys keys);

    // Focus lost: the remembered click is forgotten.
    void ForgetClick();

private:
    std::vector<Item> m_order;
    std::set<Item> m_selected;
    std::set<Item> m_bandStart;
    Item m_caret = kNone;
    Item m_anchor = kNone;
    Item m_clickedFirst = kNone;
    int m_clickedCount = 0;
};

} // namespace launchpad
