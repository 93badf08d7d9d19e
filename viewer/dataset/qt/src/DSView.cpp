#include "viewer/dataset/qt/DSView.h"

#include "support/MessageBox.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/DSDialogs.h"
#include "viewer/dataset/qt/DSFrame.h"

#include <QAction>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <exception>

CDSView::CDSView(std::unique_ptr<CDSDoc> doc, CDSFrame* frame, QWidget* parent)
    : QWidget(parent), m_ownedDoc(std::move(doc)), m_doc(*m_ownedDoc), m_frame(frame), m_graph(DSViewGraph::Make(false)),
      m_model(std::make_unique<DSViewModel>(m_doc, m_graph->Graph())) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    m_doc.AddView(this);
    m_model->OnInitialUpdate();
    setWindowTitle(QString::fromStdString(m_model->Caption()));
    auto* limits = new QAction(QStringLiteral("Set &Plot Limits..."), this);
    limits->setObjectName(QStringLiteral("setPlotLimits"));
    limits->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_P));
    limits->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(limits, &QAction::triggered, this, &CDSView::OpenPlotLimits);
    addAction(limits);
}

CDSView::~CDSView() { m_doc.RemoveView(this); }

void CDSView::OnUpdate(int hint) {
    m_model->OnUpdate(hint);
    setWindowTitle(QString::fromStdString(m_model->Caption()));
    update();
}

void CDSView::OnPlotLimits(const double limits[4]) {
    m_model->SetPlotLimits(limits);
    repaint();
}

void CDSView::OpenPlotLimits() {
    try {
        const auto x = m_model->MainGraph().GetXRange();
        const auto y = m_model->MainGraph().GetYRange();
        CSetRangesDlg dialog(this, x.first, x.second, y.first, y.second, m_model->LogX(), m_model->LogY());
        dialog.exec();
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", e.what());
    }
}

void CDSView::PaintOn(QPainter& painter) {
    const bool online = m_frame != nullptr && m_frame->LiveAutoScale();
    int mode = m_model->PrepareDraw(online);
    if (m_layout)
        mode = 2;
    m_graph->Paint(painter, width(), height(), painter.device(), mode);
    m_model->DrawDone();
    m_layout = false;
}

void CDSView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    try {
        PaintOn(painter);
    } catch (const std::exception&) {
        // A picture that cannot be drawn leaves the window white; the next
        // change of data or size tries again.
    }
}

void CDSView::resizeEvent(QResizeEvent* event) {
    m_layout = true;
    QWidget::resizeEvent(event);
}

void CDSView::mouseDoubleClickEvent(QMouseEvent* event) {
    try {
        m_model->DoubleClick((event->modifiers() & Qt::ShiftModifier) != 0);
    } catch (const std::exception&) {
    }
    update();
}

QImage CDSView::Picture() {
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    m_layout = true;
    PaintOn(painter);
    return image;
}
