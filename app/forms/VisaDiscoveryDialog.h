#pragma once

#include "framework/core/Events.h"
#include "framework/instruments/DiscoverySettings.h"

#include <QDialog>
#include <functional>
#include <string>

class Ui_VisaDiscoveryDialog;
using VisaDiscoveryDialogForm = Ui_VisaDiscoveryDialog;

// The discovery options: which VISA bus types to search and, optionally, through which
// VISA server host. The main window keeps one, hidden between uses; Run shows it modally
// with the last confirmed choice. Confirming raises busMaskChangeOutput with the new
// choice (on the GUI thread, before the confirmation returns); cancelling raises nothing.
// The host must be empty, a host name or an IP address, each with an optional port: any
// other text is refused with a message and the previous host is kept, since the host
// becomes part of a VISA search expression. A well-formed host that the VISA library
// cannot search (hostCheck) is refused with the library's reason and stays in the edit
// for the user to correct or clear.
class VisaDiscoveryDialog : public QDialog
{
    Q_OBJECT
public:
    VisaDiscoveryDialog(QWidget* parent, const Vyr::DiscoverySettings& settings);
    ~VisaDiscoveryDialog() override;

    VisaDiscoveryDialog(const VisaDiscoveryDialog&) = delete;
    VisaDiscoveryDialog& operator=(const VisaDiscoveryDialog&) = delete;

    /// Shows the current choice and runs the dialog modally; 1 when confirmed, else 0.
    int Run();

    /// The last confirmed choice (at first, the one given to the constructor).
    const Vyr::DiscoverySettings& Settings() const { return settings; }

    /// Refuses a host that is neither empty nor valid for Vyr::DiscoverySettings (message
    /// box, previous host restored, the dialog stays open), and a host hostCheck refuses
    /// (message box with its reason, the dialog stays open); otherwise confirms.
    void accept() override;

    Plexcast::ThunkedEventHandler<Vyr::BusMaskChangeEvent> busMaskChangeOutput;

    /// Why the VISA library cannot search through a well-formed, non-empty host; "" when
    /// it can. Vyr::DiscoverySettings::HostRefusal unless replaced.
    std::function<std::string(const std::string& host)> hostCheck;

public slots:
    /// Stores the checked buses and the host and raises busMaskChangeOutput.
    void on_VisaDiscoveryDialog_accepted();

private:
    /// hostCheck's reason for a non-empty host; "" for the local machine.
    std::string unreachable(const std::string& host) const;

    VisaDiscoveryDialogForm* form;
    Vyr::DiscoverySettings settings;
};
