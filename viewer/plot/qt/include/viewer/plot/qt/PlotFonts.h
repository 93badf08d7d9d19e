#pragma once
// Fonts and texts of the plot engine on Qt.

#include "viewer/plot/PlotTypes.h"

#include <QFont>
#include <QString>

#include <cstddef>
#include <string>

// The font for a description: the face when the system has it, else the
// system's sans face (so "Arial" falls back to it; an empty face is the
// system's default); a positive height sizes the character cell in pixels, a
// negative one the characters; a width stretches the characters to that
// average width. Weights below 600 are regular, others bold.
QFont PlotFontToQFont(const PlotFont& font);

// Windows-1252 bytes, as the data model keeps texts, to text.
QString DecodeWindows1252(const std::string& bytes);

// A name of the graph (PlotCanvas::NameText) to text: its first
// fileNameBytes bytes as a file name (QFile::decodeName), the rest as
// Windows-1252.
QString DecodePlotName(const std::string& bytes, size_t fileNameBytes);
