/*
 * Keeps a port, a description and a set of syringe pointers, and gives fixed answers to the
 * titration calls.
 */
#include "devices/Titrator.h"

#include "devices/Syringe.h"

Titrator::Titrator() = default;

Titrator::~Titrator() = default;

bool Titrator::IsTitrating() {
    return false;
}

int Titrator::GetPort() {
    return m_port;
}

void Titrator::SetPort(int port) {
    m_port = port;
}

void Titrator::SetDescription(const std::string& text) {
    m_description = text;
}

std::string Titrator::GetDescription() {
    return m_description;
}

bool Titrator::InitialiseSyringes() {
    return true;
}

ResultCode Titrator::ResetSyringes() {
    return rc::kOk;
}

bool Titrator::IsSyringeReady() {
    return false;
}

ResultCode Titrator::Close() {
    return rc::kOk;
}

// Empty slots are skipped, so a titrator without syringes counts as idle.
bool Titrator::IsIdle() {
    for (Syringe* syringe : m_syringes)
        if (syringe && syringe->IsBusy())
            return false;
    return true;
}

// Null means either an index out of range or an empty slot, so test the result before use.
Syringe* Titrator::GetSyringe(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_syringes.size())
        return nullptr;
    return m_syringes[static_cast<size_t>(index)];
}
