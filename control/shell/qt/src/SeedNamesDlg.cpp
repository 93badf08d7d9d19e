/*
 * Edits a seed name and a next index for each seed kind, in a dialog of its own and on a
 * preferences page. Both use the same row controls: Build makes them, InitIndexEdits sets their
 * ranges, and Exchange moves values between them and a SeedRows. The dialog refuses to close on an
 * invalid seed, while the page warns and puts back the seed it was loaded with. The page also
 * tracks whether the user, not the program, changed a field.
 */
#include "shell/qt/SeedNamesDlg.h"

#include "support/MessageBox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// ---- The rows ----------------------------------------------------------------------------------

void SeedNameRowControls::Build(QWidget* parent, QGridLayout* grid, int firstRow, bool pageLabels) {
    grid->addWidget(new QLabel(QStringLiteral("Seed name"), parent), firstRow, 1);
    grid->addWidget(new QLabel(QStringLiteral("Next index"), parent), firstRow, 2, 1, 2);
    int row = firstRow + 1;
    // The arrays are indexed by kind while the grid row follows the screen order, so reordering
    // the screen leaves the stored data alone.
    for (int kind : kSeedScreenOrder) {
        const char* text = pageLabels ? SeedPageLabel(kind) : SeedDialogLabel(kind);
        label[kind] = new QLabel(QString::fromUtf8(text), parent);
        seedEdit[kind] = new QLineEdit(parent);
        seedEdit[kind]->setObjectName(QStringLiteral("seed%1").arg(SeedKindName(kind)));
        seedEdit[kind]->setMinimumWidth(160);
        indexEdit[kind] = new CSmartEdit(parent);
        indexEdit[kind]->setObjectName(QStringLiteral("index%1").arg(SeedKindName(kind)));
        indexEdit[kind]->setMaximumWidth(70);
        indexEdit[kind]->setAlignment(Qt::AlignRight);
        spin[kind] = new CLinkSpin(parent);
        label[kind]->setBuddy(seedEdit[kind]);
        grid->addWidget(label[kind], row, 0);
        grid->addWidget(seedEdit[kind], row, 1);
        auto* index = new QHBoxLayout;
        index->setSpacing(0);
        index->addWidget(indexEdit[kind]);
        index->addWidget(spin[kind]);
        grid->addLayout(index, row, 2);
        ++row;
    }
    grid->setColumnStretch(1, 1);
}

void SeedNameRowControls::InitIndexEdits() {
    for (int kind = 0; kind < kSeedKindCount; ++kind) {
        indexEdit[kind]->SetIntRange(0, kSeedIndexMaximum, kSeedIndexSliderTicks);
        // Needs the edits and spins that Build made. Both callers run this before the first
        // UpdateData(false), so the range is set when the values arrive.
        indexEdit[kind]->SetSpin(spin[kind]);
    }
}

void SeedNameRowControls::Exchange(DataExchange& dx, SeedRows& rows, int kineticsIndexMaximum) {
    for (int kind : kSeedScreenOrder) {
        dx.Text(seedEdit[kind], rows.seed[kind]);
        dx.MaxChars(seedEdit[kind], rows.seed[kind], kSeedNameMaxChars);
        dx.Text(indexEdit[kind], rows.index[kind]);
        // The limit for the kinetics index comes from the caller: the page passes its own, the
        // dialog the common one. The other kinds use kSeedIndexMaximum in both places.
        dx.MinMaxInt(indexEdit[kind], rows.index[kind], 0,
                     kind == SeedKinetics ? kineticsIndexMaximum : kSeedIndexMaximum);
    }
}

// ---- The dialog --------------------------------------------------------------------------------

CSeedNamesDlg::CSeedNamesDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("File Names"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_controls.Build(this, grid, 0, false);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSeedNamesDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSeedNamesDlg::reject);
    layout->addWidget(buttons);
}

void CSeedNamesDlg::showEvent(QShowEvent* event) {
    if (!m_initialised) {
        m_initialised = true;
        m_controls.InitIndexEdits();
        UpdateData(false);
    }
    QDialog::showEvent(event);
}

bool CSeedNamesDlg::UpdateData(bool saveAndValidate) {
    DataExchange dx(saveAndValidate);
    m_controls.Exchange(dx, m_rows, kSeedIndexMaximum);
    return !dx.Failed();
}

void CSeedNamesDlg::accept() {
    // A failed exchange ends here with the dialog still open. The seed names are checked after it,
    // because m_rows holds the typed text only once the exchange has run.
    if (!UpdateData(true))
        return;
    if (!m_rows.AllValid()) {
        AppMessageBox(MB_ICONINFORMATION | MB_SYSTEMMODAL, "%s", kInvalidSeedWarning);
        return;
    }
    QDialog::accept();
}

// ---- The page ----------------------------------------------------------------------------------

CSeedPrefsPage::CSeedPrefsPage() : CPropertyPage(QStringLiteral("File Names")) {}

void CSeedPrefsPage::Load(const SeedRows& rows) {
    m_rows = rows;
    // A second copy that editing does not touch; OnOK falls back on it when a seed is refused.
    m_loaded = rows;
}

void CSeedPrefsPage::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_controls.Build(this, grid, 0, true);
    layout->addLayout(grid);
    auto* reset = new QHBoxLayout;
    reset->addStretch(1);
    m_resetAll = new QPushButton(QStringLiteral("Reset All"), this);
    m_resetAll->setAutoDefault(false);
    reset->addWidget(m_resetAll);
    layout->addLayout(reset);
    layout->addStretch(1);

    connect(m_resetAll, &QPushButton::clicked, this, [this] { ResetAll(); });
    for (int kind = 0; kind < kSeedKindCount; ++kind) {
        // textChanged also fires when the program sets the text, which is why OnEdited looks at
        // m_loading.
        connect(m_controls.seedEdit[kind], &QLineEdit::textChanged, this, [this] { OnEdited(); });
        connect(m_controls.indexEdit[kind], &QLineEdit::textChanged, this, [this] { OnEdited(); });
    }
}

bool CSeedPrefsPage::OnInitDialog() {
    // Stays set through the whole initialisation, so filling the fields does not mark the page as
    // modified.
    m_loading = true;
    CPropertyPage::OnInitDialog();
    m_controls.InitIndexEdits();
    UpdateData(false);
    m_loading = false;
    return true;
}

void CSeedPrefsPage::DoDataExchange(DataExchange& dx) {
    const bool loading = m_loading;
    // Filling the controls counts as loading, reading them does not. The earlier value is put back
    // at the end, so an exchange inside OnInitDialog leaves the flag set for the rest of it.
    m_loading = m_loading || !dx.Saving();
    m_controls.Exchange(dx, m_rows, kSeedPageKineticsIndexMaximum);
    m_loading = loading;
}

void CSeedPrefsPage::OnEdited() {
    if (!m_loading)
        SetModified(true);
}

void CSeedPrefsPage::ResetAll() {
    for (int kind = 0; kind < kSeedKindCount; ++kind) {
        // Only the indices go to 0; the seed names stay. The rows are changed even if the page has
        // no controls yet, and the later exchange then shows the zeros.
        m_rows.index[kind] = 0;
        if (IsCreated())
            m_controls.indexEdit[kind]->SetIntValue(0);
    }
    // Set explicitly, since without controls no textChanged comes to do it.
    SetModified(true);
}

void CSeedPrefsPage::OnOK() {
    if (m_rows.AllValid())
        return;
    AppMessageBox(MB_ICONINFORMATION | MB_SYSTEMMODAL, "%s", kInvalidSeedWarning);
    // Accepted anyway, but a refused seed keeps the seed the row came with.
    SeedNamesRecord kept{};
    m_loaded.Into(kept);
    TakeValidSeeds(m_rows, kept);
    // After this loop each row with an invalid seed has the seed from kept again, while its index
    // stays as entered. With "a" loaded and a refused entry typed over it, the row returns to "a".
    for (int kind = 0; kind < kSeedKindCount; ++kind)
        if (!IsValidSeedName(m_rows.seed[kind]))
            m_rows.seed[kind] = std::string(kept.Seed(kind));
}

void CSeedPrefsPage::TakeApplied(const SeedNamesRecord& applied) {
    // The applied values become the new fallback, so a seed refused later returns to these and not
    // to those of the first load.
    m_loaded = SeedRows::From(applied);
    for (int kind = 0; kind < kSeedKindCount; ++kind) {
        if (IsValidSeedName(m_rows.seed[kind]))
            continue;
        m_rows.seed[kind] = std::string(applied.Seed(kind));
        if (IsCreated()) {
            // setText emits textChanged before it returns, so the flag has to surround the call;
            // otherwise this correction would mark the page as modified again.
            m_loading = true;
            m_controls.seedEdit[kind]->setText(QString::fromStdString(m_rows.seed[kind]));
            m_loading = false;
        }
    }
}
