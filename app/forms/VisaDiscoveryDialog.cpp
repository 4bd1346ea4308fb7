/*
 * Carries a choice of buses and host from the stored settings to the widgets and, once confirmed,
 * back again. Run overwrites whatever the widgets held, so edits left by a cancelled run do not
 * come back. accept checks the host in two steps, first its form and then whether it can be
 * searched, and reaches QDialog::accept only when both pass. That emits accepted, and the slot
 * named after this signal stores the choice and raises the event.
 */
#include "app/forms/VisaDiscoveryDialog.h"

#include "app/forms/VisaDiscoveryDialogForm.h"
#include "app/forms/WidgetHelpers.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QMessageBox>

namespace {

// Empty means the local machine.
bool isAcceptableHost(const std::string& host)
{
    return host.empty() || Vyr::DiscoverySettings::IsValidHost(host);
}

// What a bus reaches through the VISA layer of this platform, shown as its tool tip.
QString busReach(const std::string& bus)
{
    const char* text = nullptr;
    if (bus == "USB")
        text = "USB instruments (USB-TMC) through the usbtmc driver";
    else if (bus == "TCPIP")
        text = "LAN instruments over HiSLIP, VXI-11 and raw sockets, also GPIB instruments "
               "behind a LAN-to-GPIB gateway, as listed in the resource file";
    else if (bus == "GPIB")
        text = "Not available: GPIB boards in this computer are not supported here; reach GPIB "
               "instruments through a LAN-to-GPIB gateway on TCPIP";
    else if (bus == "ASRL")
        text = "Serial ports of this computer and the serial aliases of the resource file";
    else if (bus == "PXI")
        text = "Not available here";
    else if (bus == "VXI")
        text = "Not available here (VXI-11 LAN instruments are on TCPIP)";
    // A bus without a text of its own gets an empty string, which means no tool tip.
    return text ? QCoreApplication::translate("VisaDiscoveryDialog", text) : QString();
}

} // namespace

VisaDiscoveryDialog::VisaDiscoveryDialog(QWidget* parent, const Vyr::DiscoverySettings& settings)
    : QDialog(parent), hostCheck(&Vyr::DiscoverySettings::HostRefusal),
      form(new VisaDiscoveryDialogForm), settings(settings)
{
    form->setupUi(this);
    form->BusList->clear();
    // The parameter hides the member of the same name, so this-> picks the dialog's own copy.
    for (const std::string& name : this->settings.busNames) {
        form->BusList->addItem(QString::fromUtf8(name.c_str()));
        form->BusList->item(form->BusList->count() - 1)->setToolTip(busReach(name));
    }
}

VisaDiscoveryDialog::~VisaDiscoveryDialog()
{
    delete form;
}

int VisaDiscoveryDialog::Run()
{
    form->HostEdit->setText(QString::fromUtf8(settings.host.c_str()));
    Vyr::setChecksFromBusMask(form->BusList, settings.busMask);
    return exec();
}

void VisaDiscoveryDialog::accept()
{
    // Spaces alone trim to an empty host, which means the local machine; " lab1 " is checked, and
    // later shown, as "lab1".
    const QString host = form->HostEdit->text().trimmed();
    if (!isAcceptableHost(host.toUtf8().toStdString())) {
        QMessageBox::warning(this, windowTitle(),
                             tr("\"%1\" is not a host name or IP address (with an optional "
                                "port). The previous host is kept.")
                                 .arg(host));
        form->HostEdit->setText(QString::fromUtf8(settings.host.c_str()));
        return;
    }
    form->HostEdit->setText(host);
    const std::string refusal = unreachable(host.toUtf8().toStdString());
    if (!refusal.empty()) {
        QString reason = QString::fromUtf8(refusal.c_str());
        // Only a non-empty refusal gets here, so there is a first letter to raise.
        reason[0] = reason[0].toUpper();
        QMessageBox::warning(this, windowTitle(),
                             tr("%1. Leave Host empty to search this computer.").arg(reason));
        return;
    }
    QDialog::accept();
}

std::string VisaDiscoveryDialog::unreachable(const std::string& host) const
{
    // With no hostCheck set, no host is refused here; calling an empty std::function would throw.
    return host.empty() || !hostCheck ? std::string() : hostCheck(host);
}

void VisaDiscoveryDialog::on_VisaDiscoveryDialog_accepted()
{
    int mask = 0;
    Vyr::busMaskFromChecks(form->BusList, mask);
    settings.busMask = mask;
    // accept() has checked the host; a confirmation that bypassed it keeps the old one.
    const std::string host = form->HostEdit->text().trimmed().toUtf8().toStdString();
    // The buses are already stored, so a host refused here does not undo them: the event then
    // carries the new buses with the old host.
    if (isAcceptableHost(host) && unreachable(host).empty())
        settings.host = host;
    busMaskChangeOutput.Fire(Vyr::BusMaskChangeEvent(settings));
}
