#pragma once
// The service window's three poll lists: 0 slow (every 500 ms), 1 middle
// (every 100 ms), 2 fast (every 20 ms). A page that waits for its device
// joins a list and gets WM_REFRESH at each tick of that list until it
// leaves; while the fast list has members the other two wait.

#include <chrono>
#include <vector>

namespace service {

class PollLists {
public:
    using Member = const void*;
    static constexpr int kCount = 3;
    static constexpr std::chrono::milliseconds kPeriods[kCount] = {
        std::chrono::milliseconds(500), std::chrono::milliseconds(100), std::chrono::milliseconds(20)};

    // Appends member to list 0..2 unless it is there; nothing for null or
    // another list.
    void Add(Member member, int list);
    // Takes member out of every list.
    void Remove(Member member);
    void Clear();
    bool Contains(Member member, int list) const;
    bool Empty() const;
    int Count(int list) const;
    // The members a tick of list refreshes, in order: none for a list other
    // than 2 while list 2 has members.
    const std::vector<Member>& Due(int list) const;

private:
    std::vector<Member> m_lists[kCount];
    std::vector<Member> m_none;
};

} // namespace service
