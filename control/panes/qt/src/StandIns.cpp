/*
 * A CD signal page with nothing to set: its model keeps one units code and adds one property to a
 * template, and the page shows a greyed note.
 */
#include "panes/qt/StandIns.h"

#include "datamodel/DataStore.h"

#include <QVBoxLayout>

CDStandInModel::CDStandInModel(PaneHost& host) : SignalPageModel(host, kPageId) {
    m_unitsCode = 0; // mdeg
}

int CDStandInModel::AddToTemplate(DataStore& templ) {
    // The old list goes first, so the template ends with this one property, however often it is
    // filled.
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(kProperty);
    return 1;
}

int CDStandInModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    // Only direction 0 for a part other than the trailing one adds the property; other calls still
    // return 1.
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
