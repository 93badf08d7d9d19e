/*
 * Edits a scan as a single wavelength, a range or a wavelength list, keeping the controls, the
 * model and the table in step. Take copies the controls into m_model, Show writes the scan fields
 * back, and FillList resets the table and the entry count; most handlers take, run one model
 * operation, then show and refill. The table reads the model's own vector of values, so a change
 * to that vector has to be followed by Refill. Bandwidths go another way: OpenDialog fills their
 * edits, Take reads them into separate edit fields, and Show leaves them alone.
 */
#include "panes/qt/AdvMonoSetupDlg.h"

#include "shell/qt/SmartEdit.h"
#include "support/qt/FileDialog.h"
#include "support/qt/UserFolders.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The caller's fallback decides what an unreadable entry means: Take passes the old value to keep
// a scan field, but -1 for a bandwidth.
double Number(const CSmartEdit* edit, double fallback) {
    double v = 0.0;
    return edit->GetDoubleValue(v) ? v : fallback;
}

// The length is passed along, so the text needs no terminator; each byte becomes one character.
QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

// Sizes the list's first column to a third of the view once the view has
// its real width (shown or resized), never narrower than its header text.
class IndexColumnFitter : public QObject {
public:
    // The list is the parent and deletes the fitter, so nobody has to keep a pointer to it. The
    // filter sits on the viewport because its width, without frame and scroll bar, is what the
    // columns share.
    explicit IndexColumnFitter(QTableView* list) : QObject(list), m_list(list) {
        list->viewport()->installEventFilter(this);
    }
    void Fit() {
        QHeaderView* header = m_list->horizontalHeader();
        // With a header hint of 40, a viewport 300 wide gives a column of 100, while one 90 wide
        // gives 40 instead of 30.
        m_list->setColumnWidth(0, std::max(m_list->viewport()->width() / 3, header->sectionSizeHint(0)));
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize) Fit();
        // The event is passed on, not consumed, so the viewport still handles its own show and
        // resize.
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView* m_list;
};

} // namespace

// ---- The list ----------------------------------------------------------------------

int WavelengthListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_values.size());
}

int WavelengthListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant WavelengthListModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the present size, since an index may be older than the last
    // change to the vector.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    if (index.column() == 0) return Text(AdvMonoSetupModel::IndexText(index.row()));
    return Text(AdvMonoSetupModel::ValueText(m_values[static_cast<size_t>(index.row())]));
}

QVariant WavelengthListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    return section == 0 ? QStringLiteral("Index") : QStringLiteral("Wavelength");
}

// Carries no data: the vector has already changed when this runs. The reset makes the view drop
// its old row count and selection and ask for everything again.
void WavelengthListModel::Refill() {
    beginResetModel();
    endResetModel();
}

// ---- The dialog ---------------------------------------------------------------------

CAdvMonoSetupDlg::CAdvMonoSetupDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AdvMonoSetupDlg"));
    setWindowTitle(QString::fromLatin1(kTitle));
    auto* top = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    auto* scan = new QGroupBox(QStringLiteral("Scan"), this);
    auto* grid = new QGridLayout(scan);
    auto* group = new QButtonGroup(this);
    const char* modeTexts[3] = {"&Single wavelength", "Wavelength &range", "&Wavelength list"};
    for (int k = 0; k < 3; ++k) {
        m_modes[k] = new QRadioButton(QString::fromLatin1(modeTexts[k]), scan);
        // The button's id is its scanMode value, 0 to 2; Take and Show count on the same order.
        group->addButton(m_modes[k], k);
    }
    m_single = DoubleEditWithSpin(scan, 0.0, 1750.0, "%5.1f", 0.1, "single");
    m_start = DoubleEditWithSpin(scan, 0.0, 1750.0, "%5.1f", 0.1, "start");
    m_stop = DoubleEditWithSpin(scan, 0.0, 1750.0, "%5.1f", 0.1, "stop");
    m_step = DoubleEditWithSpin(scan, 0.0, 100.0, "%4.1f", 0.1, "step");
    grid->addWidget(m_modes[0], 0, 0, 1, 2);
    grid->addWidget(EditRowWithSpin(m_single), 0, 2);
    grid->addWidget(m_modes[1], 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Start"), scan), 2, 1);
    grid->addWidget(EditRowWithSpin(m_start), 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("Stop"), scan), 3, 1);
    grid->addWidget(EditRowWithSpin(m_stop), 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("Step"), scan), 4, 1);
    grid->addWidget(EditRowWithSpin(m_step), 4, 2);
    grid->addWidget(m_modes[2], 5, 0, 1, 3);
    m_generate = new QPushButton(QStringLiteral("&Generate List >>"), scan);
    m_append = new QCheckBox(QStringLiteral("A&ppend to list"), scan);
    grid->addWidget(m_generate, 6, 0, 1, 2);
    grid->addWidget(m_append, 6, 2);
    left->addWidget(scan);

    auto* bandwidth = new QGroupBox(QStringLiteral("Bandwidth (nm)"), this);
    auto* bwGrid = new QGridLayout(bandwidth);
    m_entrance = DoubleEditWithSpin(bandwidth, 0.0, 16.0, "%3.1f", 0.1, "entrance");
    m_exit = DoubleEditWithSpin(bandwidth, 0.0, 16.0, "%3.1f", 0.1, "exit");
    m_exitEqual = new QCheckBox(QStringLiteral("Set exit bandwidth to entrance bandwidth"), bandwidth);
    bwGrid->addWidget(EditRowWithSpin(m_entrance), 0, 0);
    QWidget* exitRow = EditRowWithSpin(m_exit);
    bwGrid->addWidget(exitRow, 1, 0);
    bwGrid->addWidget(m_exitEqual, 2, 0);
    exitRow->hide();
    m_exitEqual->hide();
    left->addWidget(bandwidth);
    m_noFlyback = new QCheckBox(QStringLiteral("No fly-back"), this);
    m_dual = new QCheckBox(QStringLiteral("QZ Dual Mono"), this);
    m_dual->hide();
    m_dual->setEnabled(false);
    left->addWidget(m_noFlyback);
    left->addWidget(m_dual);
    left->addStretch(1);
    top->addLayout(left);

    auto* right = new QVBoxLayout;
    m_listModel = new WavelengthListModel(m_model.values, this);
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("wavelengthList"));
    m_list->setModel(m_listModel);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->verticalHeader()->hide();
    // Uniform rows: the view never asks every row for its size.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    // The user cannot drag the columns: IndexColumnFitter sets the first and the last stretches
    // over the rest.
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMinimumSize(200, 240);
    new IndexColumnFitter(m_list);
    right->addWidget(m_list, 1);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Number of entries in list:"), this));
    m_count = new QLineEdit(this);
    m_count->setReadOnly(true);
    m_count->setObjectName(QStringLiteral("count"));
    countRow->addWidget(m_count);
    right->addLayout(countRow);
    auto* listButtons = new QHBoxLayout;
    m_clear = new QPushButton(QStringLiteral("&Clear List"), this);
    m_load = new QPushButton(QStringLiteral("&Load..."), this);
    m_saveAs = new QPushButton(QStringLiteral("Save &As..."), this);
    m_refresh = new QPushButton(QStringLiteral("Refresh List"), this);
    m_saveDefault = new QPushButton(QStringLiteral("Save As &Default"), this);
    for (QPushButton* b : {m_clear, m_load, m_saveAs, m_refresh, m_saveDefault}) {
        // Buttons in a dialog are auto-default otherwise, and Enter pressed in an edit could then
        // clear or load the list instead of reaching OK.
        b->setAutoDefault(false);
        listButtons->addWidget(b);
    }
    m_refresh->hide();
    m_saveDefault->hide();
    right->addLayout(listButtons);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    right->addWidget(buttons);
    top->addLayout(right, 1);
    m_generate->setAutoDefault(false);

    // accept is virtual, so OK arrives at this class's override and its validation.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // idClicked comes from user clicks and not from setChecked, so Show cannot set this off. Take
    // goes first so that the model holds the new mode when EnableGenerate asks it.
    connect(group, &QButtonGroup::idClicked, this, [this](int) {
        Take();
        EnableGenerate();
    });
    connect(m_generate, &QPushButton::clicked, this, [this] { OnGenerate(); });
    connect(m_append, &QCheckBox::clicked, this, [this] { Take(); });
    connect(m_noFlyback, &QCheckBox::clicked, this, [this] { Take(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { OnClearList(); });
    connect(m_load, &QPushButton::clicked, this, [this] { OnLoad(); });
    connect(m_saveAs, &QPushButton::clicked, this, [this] { OnSaveAs(); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { OnRefreshList(); });
    connect(m_saveDefault, &QPushButton::clicked, this, [this] { OnSaveDefault(); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = MakeContextMenu();
        // The position arrives in viewport coordinates, hence the mapping through the viewport and
        // not the list.
        menu->exec(m_list->viewport()->mapToGlobal(at));
        // The menu is a child of the dialog; without this, one more would pile up with each right
        // click until the dialog goes.
        menu->deleteLater();
    });
}

void CAdvMonoSetupDlg::Take() {
    for (int k = 0; k < 3; ++k)
        if (m_modes[k]->isChecked()) m_model.scanMode = k;
    // An unreadable edit leaves its field alone: with 500 in the model, it stays 500.
    m_model.singleWavelength = Number(m_single, m_model.singleWavelength);
    m_model.start = Number(m_start, m_model.start);
    m_model.end = Number(m_stop, m_model.end);
    m_model.step = Number(m_step, m_model.step);
    // -1 lies outside the 0 to 16 given to these edits, so an unreadable bandwidth is distinct
    // from an entered one.
    m_model.entranceEdit = Number(m_entrance, -1.0);
    m_model.exitEdit = Number(m_exit, -1.0);
    m_model.appendToList = m_append->isChecked();
    m_model.noFlyback = m_noFlyback->isChecked();
}

void CAdvMonoSetupDlg::Show() {
    // The group is exclusive, so unchecking its checked button has no effect; checking another one
    // clears it. Going from mode 0 to 2, button 0 goes off only when button 2 is checked.
    for (int k = 0; k < 3; ++k) m_modes[k]->setChecked(m_model.scanMode == k);
    m_single->SetDoubleValue(m_model.singleWavelength);
    m_start->SetDoubleValue(m_model.start);
    m_stop->SetDoubleValue(m_model.end);
    m_step->SetDoubleValue(m_model.step);
    m_append->setChecked(m_model.appendToList);
    m_noFlyback->setChecked(m_model.noFlyback);
    EnableGenerate();
}

void CAdvMonoSetupDlg::EnableGenerate() {
    m_generate->setEnabled(m_model.GenerateEnabled());
    m_append->setEnabled(m_model.GenerateEnabled());
}

void CAdvMonoSetupDlg::FillList() {
    m_listModel->Refill();
    m_count->setText(Text(m_model.CountText()));
}

void CAdvMonoSetupDlg::OpenDialog() {
    // Read before Open runs, so showExitBandwidth has to be set before the dialog is opened.
    const bool exitShown = m_model.showExitBandwidth;
    m_exit->parentWidget()->setVisible(exitShown);
    m_exitEqual->setVisible(exitShown);
    // Open comes before the controls are filled, as they show what it leaves in the model.
    m_model.Open();
    Show();
    m_entrance->SetDoubleValue(m_model.entranceBandwidth);
    if (exitShown) m_exit->SetDoubleValue(m_model.exitBandwidth);
    FillList();
}

// The refill happens on each modal run; showing the dialog by other means needs its own call to
// OpenDialog.
int CAdvMonoSetupDlg::exec() {
    OpenDialog();
    return QDialog::exec();
}

void CAdvMonoSetupDlg::OnGenerate() {
    Take();
    // Painting is held back so that a long list is drawn once; it must be switched on again
    // whether or not a list was generated.
    m_list->setUpdatesEnabled(false);
    if (m_model.GenerateList()) {
        Show();
        FillList();
    }
    m_list->setUpdatesEnabled(true);
}

void CAdvMonoSetupDlg::OnClearList() {
    m_model.ClearList();
    m_listModel->Refill();
    // The count box goes blank here instead of showing the model's CountText.
    m_count->clear();
}

void CAdvMonoSetupDlg::OnRefreshList() {
    Take();
    FillList();
}

void CAdvMonoSetupDlg::OnDeleteSelected() {
    std::vector<int> rows;
    // The row numbers go to the model in one call, because single deletions would shift them: once
    // row 2 is gone, row 5 is row 4. They come in selection order, not sorted.
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows()) rows.push_back(index.row());
    if (rows.empty()) return;
    m_model.DeleteRows(rows);
    m_list->clearSelection();
    Show();
    FillList();
}

QMenu* CAdvMonoSetupDlg::MakeContextMenu() {
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Refresh List"), this, [this] { OnRefreshList(); });
    // The clipboard has no part in this list.
    for (const char* text : {"Cut", "Copy", "Paste"}) menu->addAction(QString::fromLatin1(text))->setEnabled(false);
    QAction* remove = menu->addAction(QStringLiteral("Delete"), this, [this] { OnDeleteSelected(); });
    // Decided once, as the menu is built, so a fresh menu is needed for each opening.
    remove->setEnabled(m_list->selectionModel()->hasSelection());
    menu->addAction(QStringLiteral("Clear list"), this, [this] { OnClearList(); });
    return menu;
}

void CAdvMonoSetupDlg::OnLoad() {
    CFileDialogEx dialog(true, QStringLiteral(".conf"), QString(),
                         OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         QString::fromLatin1(AdvMonoSetupModel::kLoadFilter), this);
    if (dialog.DoModal() != IDOK) return;
    // Taken only after the file is chosen, so cancelling changes nothing, and before the load, so
    // that loaded values win over the controls and Show does not undo typed ones.
    Take();
    m_model.LoadAxis(dialog.GetPathName().toStdString());
    Show();
    FillList();
}

void CAdvMonoSetupDlg::OnSaveAs() {
    Take();
    // Whatever Validate changes reaches the controls and the list before the file is asked for,
    // and stays if the user cancels.
    m_model.Validate();
    Show();
    FillList();
    CFileDialogEx dialog(false, QStringLiteral(".conf"), QString(),
                         OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         QString::fromLatin1(AdvMonoSetupModel::kSaveFilter), this);
    if (dialog.DoModal() != IDOK) return;
    m_model.SaveAxisAs(dialog.GetPathName().toStdString());
}

void CAdvMonoSetupDlg::OnSaveDefault() {
    Take();
    // A folder set on the dialog takes precedence; the user data folder serves only when that is
    // empty.
    const std::string folder =
        !m_userFolder.empty()
            ? m_userFolder
            : support::qt::UserDataFolder().toStdString();
    m_model.SaveDefault(folder);
    Show();
    FillList();
}

void CAdvMonoSetupDlg::accept() {
    Take();
    // On failure the base accept is not reached, so the dialog stays open, showing the model as
    // Validate left it.
    if (!m_model.Validate()) {
        Show();
        FillList();
        return;
    }
    QDialog::accept();
}
