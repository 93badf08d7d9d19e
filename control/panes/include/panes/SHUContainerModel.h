#pragma once
// The sample-handling pane (CSHUWin): one page for the unit in use, chosen
// by the active unit's name at start and by WM_SHU_CHANGED later; the
// selection dialog (CSwitchSHUDlg) of the view's change-SHU command. A
// page the program does not build yet is left out, and its unit gets the
// placeholder page ("No SHU detected.").

#include <cstdint>
#include <string>

class DataStore;
class Device;

class SHUContainerModel {
public:
    static constexpr unsigned kNoShuPage = 247;

    // The pages as the view holds them.
    class Pages {
    public:
        virtual ~Pages() = default;
        // Makes the page (once); false when the program has none for the id.
        virtual bool Create(unsigned pageId) = 0;
        virtual bool Has(unsigned pageId) const = 0;
        virtual void Activate(unsigned pageId) = 0;
        virtual void Post(unsigned pageId, unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
        // The message handled by the page before the call returns.
        virtual intptr_t Send(unsigned pageId, unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
        virtual bool Exchange(unsigned pageId, DataStore& templ, int direction) = 0;
    };
    // The units a change request is checked against; null when absent.
    struct Units {
        Device* kshu = nullptr;
        Device* ssc = nullptr;
        Device* vr5k = nullptr;
    };

    SHUContainerModel(Pages& pages, Units units) : m_pages(pages), m_units(units) {}

    // The type for an active unit's name: 2 "VR5000", 1 "KSHU", 0 "SSC", -1.
    static int TypeFromName(const std::string& name);
    static unsigned PageIdOf(int type);

    void Init(const std::string& activeName) { SelectSHU(TypeFromName(activeName)); }
    // Shows the page of the type (made on first use); once a mode is known,
    // the page is told it. The mode reaches a page by a call, so the page
    // has it before it takes a template.
    void SelectSHU(int type);
    bool ExchangeDataStore(DataStore& templ, int direction);
    // WM_SEQUENCING_MODE, WM_SHU_NOTIFY, WM_SHU_CHANGED.
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

    int sequencingMode = -1;
    unsigned currentPageId = kNoShuPage;
    int shuType = -1;

private:
    Pages& m_pages;
    Units m_units;
};

class SwitchSHUModel {
public:
    explicit SwitchSHUModel(SHUContainerModel::Units units) : m_units(units) {}
    int selection = -1;
    int setAsDefault = 0;
    // Radio i (SHU type i) is enabled while its unit is there and connected.
    bool RadioEnabled(int i) const;

private:
    SHUContainerModel::Units m_units;
};
