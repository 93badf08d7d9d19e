/*
 * Keeps numbered lists of members to poll, where a member appears at most once per list but may be
 * on several, and list 2 holds back the others while it has members.
 */
#include "service/PollLists.h"

#include <algorithm>

namespace service {

void PollLists::Add(Member member, int list) {
    if (!member || list < 0 || list >= kCount)
        return;
    std::vector<Member>& members = m_lists[list];
    if (std::find(members.begin(), members.end(), member) == members.end())
        members.push_back(member);
}

void PollLists::Remove(Member member) {
    for (std::vector<Member>& members : m_lists)
        members.erase(std::remove(members.begin(), members.end(), member), members.end());
}

void PollLists::Clear() {
    for (std::vector<Member>& members : m_lists)
        members.clear();
}

bool PollLists::Contains(Member member, int list) const {
    if (list < 0 || list >= kCount)
        return false;
    const std::vector<Member>& members = m_lists[list];
    return std::find(members.begin(), members.end(), member) != members.end();
}

bool PollLists::Empty() const {
    return std::all_of(std::begin(m_lists), std::end(m_lists),
                       [](const std::vector<Member>& members) { return members.empty(); });
}

int PollLists::Count(int list) const {
    return list < 0 || list >= kCount ? 0 : static_cast<int>(m_lists[list].size());
}

// With one member on list 2, Due(0) gives m_none and Due(2) gives that member. The result refers
// to the live list, so do not add or remove members while looping over it.
const std::vector<PollLists::Member>& PollLists::Due(int list) const {
    if (list < 0 || list >= kCount)
        return m_none;
    if (list != 2 && !m_lists[2].empty())
        return m_none;
    return m_lists[list];
}

} // namespace service
