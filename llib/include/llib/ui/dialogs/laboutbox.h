// The product's About dialog: the icon, name, version, distributor and a link to the product's web
// page on its first tab; the licence terms and the credits of the program and its components on the
// others.
#pragma once

#include <llib/ui/window/lmacwindow.h>

#include <string>

// Supplies the licence terms and credits that the program's components register (the layer that
// knows the components sets it); each call appends to the two texts.
extern void (*gLGetLicenseTermsAndCreditsHook)(std::string& terms, std::string& credits);

class LAboutBox : public LWindow {
public:
    enum : int { kIdIcon = 101, kIdName = 102, kIdVersion = 103, kIdDistributor = 104, kIdLink = 107, kIdTabs = 108,
                 kIdText = 110 };

    LAboutBox() = default;
    ~LAboutBox();
    // Runs the dialog over the window of `parent` (or free-standing); answers when it has closed.
    bool Open(NSViewHandle parent);

    void InitDialog() override;
    void Command(int id, int notifyCode) override;
    void EvActivate() override;
    void TabViewUpdate();
    void ShowOrHideAboutPage();

    std::string licenseTerms;
    std::string credits;
    bool bAboutPage = true;
    // The address the link opens (empty when the distributor's address was refused).
    std::string webAddress;

private:
    void ShowAboutPage();
    void ShowTextPage(const std::string& text);
    int R(double v) const { return static_cast<int>(v + 0.5); }
};

// The product's own end-user licence agreement, which starts the licence terms.
extern const char* const kLQuelorLicenseAgreement;
