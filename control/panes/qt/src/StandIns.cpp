#include "panes/qt/StandIns.h"

#include "datamodel/DataStore.h"

#include <QVBoxLayout>

CDStandInModel::CDStandInModel(PaneHost& host) : SignalPageModel(host, kPageId) {
    m_unitsCode = 0; // mdeg
}

int CDStandInModel::AddToTemplate(DataStore& templ) {
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(kProperty);
    return 1;
}

int CDStandInModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    if (direction == 0 && what != SignalTrailing) templ.AddProperty(kProperty);
    return 1;
}

CDStandInPage::CDStandInPage() : CSignalPage(CDStandInModel::kPageId) {
    SetModel(std::make_unique<CDStandInModel>(Host()));
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("CD in mdeg (standard settings)"), this);
    note->setEnabled(false);
    layout->addWidget(note);
}

MonoStandIn::MonoStandIn(QWidget* parent)
    : QLabel(QStringLiteral("Wavelength scan 300 to 200 nm, 10 nm steps"), parent) {
    setAlignment(Qt::AlignCenter);
    setEnabled(false);
}

bool MonoStandIn::ExchangeDataStore(DataStore& store, int direction) {
    if (direction == TemplateStore)
        store.AddDimension(Dimension("Wavelength -iter", kFrom, kTo, kPoints));
    return true;
}

bool MonoStandIn::AddToTemplate(DataStore& templ) {
    templ.AddDimension(Dimension("Wavelength", kFrom, kFrom, 1));
    return true;
}
