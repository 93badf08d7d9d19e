#include "devices/OrionCodec.h"

#include "support/CText.h"

namespace orion {

std::vector<std::string_view> Fields(std::string_view reply) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < reply.size()) {
        while (i < reply.size() && support::IsCSpace(reply[i]))
            ++i;
        const size_t begin = i;
        while (i < reply.size() && !support::IsCSpace(reply[i]))
            ++i;
        if (i > begin)
            fields.push_back(reply.substr(begin, i - begin));
    }
    return fields;
}

void ParseSystem(std::string_view reply, std::array<std::string, 3>& identification) {
    const std::vector<std::string_view> fields = Fields(reply);
    for (size_t i = 0; i < identification.size(); ++i)
        if (i + 1 < fields.size())
            identification[i] = std::string(fields[i + 1]);
}

Measurement ParseMeasurement(std::string_view reply) {
    constexpr size_t kFirstNumber = 11;
    const std::vector<std::string_view> fields = Fields(reply);
    Measurement m;
    for (size_t n = 0; n < m.values.size(); ++n) {
        const size_t at = kFirstNumber + 2 * n;
        if (at >= fields.size())
            break;
        float value = 0.0f;
        const std::string_view field = fields[at];
        const auto result = support::ReadNumber(field.data(), field.data() + field.size(), value);
        if (result.ec != std::errc())
            break;
        m.values[n] = value;
        m.count = static_cast<int>(n) + 1;
    }
    return m;
}

int PortNumberFromSetting(std::string_view value) {
    const size_t com = value.find("COM");
    if (com == std::string_view::npos)
        return -1;
    return support::LeadingInteger<int>(value.substr(com + 3));
}

std::vector<std::string> ConfigLines(int portNumber) {
    return {
        "#",
        "# Thermo Orion Configuration File",
        "#",
        "# THIS IS AN AUTOMATICALLY GENERATED FILE",
        "#     **** DO NOT EDIT ****",
        "#",
        "Port:COM" + support::NumberText(portNumber),
        "",
    };
}

} // namespace orion
