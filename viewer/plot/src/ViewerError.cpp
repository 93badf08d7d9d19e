/*
 * Holds the text of a viewer exception, "Unknown error." when none is given.
 */
#include "viewer/plot/ViewerError.h"

#include <utility>

QMViewerError::QMViewerError() : m_message("Unknown error.") {}

QMViewerError::QMViewerError(std::string message) : m_message(std::move(message)) {}

QMViewerError::~QMViewerError() = default;
