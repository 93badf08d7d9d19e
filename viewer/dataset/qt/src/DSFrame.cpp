#include "viewer/dataset/qt/DSFrame.h"

#include "datamodel/DataSet.h"
#include "support/MessageBox.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSStoreOps.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/DSDialogs.h"
#include "viewer/dataset/qt/DSView.h"

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <exception>
#include <new>

CDSFrame::CDSFrame(QWidget* launchPad) : QMainWindow(nullptr), m_launchPad(launchPad), m_mdi(new QMdiArea(this)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCentralWidget(m_mdi);
}

CDSFrame::~CDSFrame() {
    // The views (and with them their documents) go with the sub-windows.
    // Closing a sub-window forgets its record, so the list is taken first.
    const auto windows = std::move(m_windows);
    m_windows.clear();
    for (const auto& record : windows)
        delete record->child.data();
}

bool CDSFrame::Create(bool live, const QString& path) {
    try {
        m_path = path.toStdString();
        m_live = live;
        if (!live) {
            if (!path.isEmpty()) {
                if (!OpenFile(path))
                    return false;
            } else {
                m_path = kEmptyPath;
                m_workingStore = std::make_shared<DataStore>(true);
                m_resetStore = std::make_shared<DataStore>(true);
                m_workingStore->MakePlaceholder();
                m_resetStore->MakePlaceholder();
            }
            setWindowTitle(QString::fromStdString(m_path));
            if (OpenPlotWindow(0, -1, 0) && !m_windows.empty() && m_windows.front()->child)
                m_windows.front()->child->showMaximized();
        }
        if (m_launchPad != nullptr) {
            if (m_launchPad->isMinimized())
                m_launchPad->showNormal();
            const QRect pad = m_launchPad->frameGeometry();
            setGeometry(pad.right() + 1, pad.top(), 795, std::max(pad.height(), 300));
        } else {
            resize(795, 600);
        }
        return true;
    } catch (const std::bad_alloc&) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "An unknown error has occurred.");
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", e.what());
    } catch (...) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "An unknown error has occurred.");
    }
    return false;
}

bool CDSFrame::OpenFile(const QString& path) {
    const std::string full = path.toStdString();
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            AppMessageBox(MB_OK | MB_ICONINFORMATION,
                          "Sorry!\n\nCan't open the file\n\n%s\n\nfor reading.  Please check file permissions.",
                          full.c_str());
            return false;
        }
    }
    try {
        DataStore loaded(true);
        loaded.SetAllowCaryFiles(m_allowCaryFiles);
        if (!loaded.Load(full))
            throw 0;
        m_workingStore = std::make_shared<DataStore>(loaded);
        m_resetStore = std::make_shared<DataStore>(loaded);
        return true;
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", e.what());
    } catch (...) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "The File %s is either corrupt or has the wrong extension",
                      FileNameFromPath(full).c_str());
    }
    return false;
}

std::string CDSFrame::FileName() const { return FileNameFromPath(m_path); }

bool CDSFrame::OpenPlotWindow(int x, int trace, int property) {
    if (!m_workingStore)
        return false;
    const DSAxes axes = ChooseAxes(*m_workingStore, x);
    if (!axes.valid)
        return false;
    (void)trace;
    CDataSet dataSet;
    dataSet.SetTitle(FileName());
    if (!dataSet.ExtractTraces(*m_workingStore, axes.x, axes.trace, property, -1))
        return false;
    m_liveAutoScale = dataSet.IsAutoscale();
    return OpenWindowFor(dataSet, axes.x, axes.trace, property);
}

void CDSFrame::NewWindowCommand() {
    if (!m_workingStore)
        return;
    try {
        CSelectDlg dialog(this);
        dialog.SetStore(m_workingStore.get());
        if (dialog.exec() != QDialog::Accepted)
            return;
        if (OpenPlotWindow(0, -1, dialog.Selection()))
            m_mdi->tileSubWindows();
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", e.what());
    }
}

bool CDSFrame::OpenWindowFor(const CDataSet& dataSet, int x, int trace, int property) {
    auto doc = std::make_unique<CDSDoc>();
    CDataSet titled(dataSet);
    titled.SetTitle(FileName());
    doc->SetStore(&m_workingStore);
    doc->SetDataSet(titled, 0);
    doc->SetPath(&m_path);
    doc->SetFrame(this);
    CDSDoc* rawDoc = doc.get();
    auto* child = new QMdiSubWindow;
    child->setAttribute(Qt::WA_DeleteOnClose);
    auto* view = new CDSView(std::move(doc), this, child);
    child->setWidget(view);
    child->setWindowTitle(view->windowTitle());
    connect(view, &QWidget::windowTitleChanged, child, &QWidget::setWindowTitle);
    m_mdi->addSubWindow(child);
    connect(child, &QObject::destroyed, this, [this, child] { ForgetWindow(child); });

    auto record = std::make_unique<WindowRecord>();
    record->x = x;
    record->property = property;
    record->trace = trace;
    record->child = child;
    record->key = child;
    record->doc = rawDoc;
    m_windows.push_back(std::move(record));
    child->show();
    return true;
}

void CDSFrame::ForgetWindow(QMdiSubWindow* child) {
    // Called while the sub-window is being destroyed: compared by address only.
    const QObject* key = child;
    std::erase_if(m_windows, [key](const std::unique_ptr<WindowRecord>& r) { return r->key == key; });
}

CDSView* CDSFrame::GetActiveView() const {
    QMdiSubWindow* active = m_mdi->activeSubWindow();
    if (active == nullptr && !m_windows.empty())
        active = m_windows.back()->child.data();
    return active != nullptr ? qobject_cast<CDSView*>(active->widget()) : nullptr;
}

int CDSFrame::CountDataSets() const {
    int count = 0;
    for (const auto& record : m_windows) {
        if (record->child.isNull())
            continue;
        if (auto* view = qobject_cast<CDSView*>(record->child->widget()))
            count += static_cast<int>(view->Model().OverlayCount()) + 1;
    }
    return count;
}
