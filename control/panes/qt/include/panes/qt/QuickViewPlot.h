#pragma once
// What the CD and ORD quick views share: the stored curve drawn on the
// plot and the point count and wavelength range shown in the read-only
// edits. Both models carry the same plot fields.

#include "support/qt/LinePlot.h"

#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <string>
#include <vector>

namespace quick_view {

// Draws the model's curve in place of the one drawn before (`series`, -1
// for none) and sets the axes from the model.
template <typename Model> void DrawPlot(CLinePlot& plot, int& series, const Model& model) {
    if (series != -1) plot.RemoveSeries(series);
    std::vector<support::FloatPoint> points;
    points.reserve(model.plotData.size());
    for (const auto& [x, y] : model.plotData) points.push_back({x, y});
    series = plot.AddSeriesAndFit(QStringLiteral("Data"), QColor(0, 0, 255), 0, std::move(points));
    plot.xAxisTitle = QString::fromLatin1(model.xTitle.data(), int(model.xTitle.size()));
    plot.yAxisTitle = QString::fromLatin1(model.yTitle.data(), int(model.yTitle.size()));
    plot.SetXMin(model.xMin);
    plot.SetXMax(model.xMax);
    plot.SetYMin(model.yMin);
    plot.SetYMax(model.yMax);
    plot.yValueFormat = "%%0.%ug";
    plot.AutoYDecimals();
    plot.SetAxisLimits({model.xMin, model.yMax, model.xMax, model.yMin});
    plot.update();
}

// The point count and range; Save only while there is a store.
template <typename Model>
void ShowFields(const Model& model, QLineEdit* count, QLineEdit* from, QLineEdit* to,
                QPushButton* save) {
    count->setText(QString::number(model.pointCount));
    from->setText(QString::number(double(model.fromWavelength)));
    to->setText(QString::number(double(model.toWavelength)));
    save->setEnabled(model.HasStore());
}

} // namespace quick_view
