#pragma once
// The one constant between the two units of circular dichroism that both
// programs use: millidegrees of ellipticity per unit of absorbance difference
// (delta A), 14323.94487827058 / log10(e), where 14323.94487827058 is
// 45000 / pi.

inline constexpr double MdegPerAbsorbance = 32982.10194957425;
