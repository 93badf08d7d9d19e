#include "devices/Titrator.h"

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
