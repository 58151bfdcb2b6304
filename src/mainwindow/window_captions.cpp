#include "mainwindow/window_captions.h"

#include <QTextBrowser>

namespace {
// The window's fixed captions, put in the current language by Retranslate
// wherever a label, button, field hint, combo item or list header shows
// exactly the English text.
constexpr ResString kWindowCaptions[] = {
    {"rswinselected", "Selected:"},
    {"rswinadd", "Add"},
    {"rswinstartdl", "Start download"},
    {"rswincleardl", "Clear list"},
    {"rswinsimultaneous", "Simultaneous downloads:"},
    {"rswinitem", "Item:"},
    {"rswintotal", "Total:"},
    {"rswinselectionsize", "Selection size"},
    {"rswinclearreport", "Clear Report"},
    {"rswindownloads", "Downloads"},
    {"rswinreport", "Report"},
    {"rswinantivirus", "Antivirus"},
    {"rswinutility", "Utility"},
    {"rswinlinux", "Linux"},
    {"rswinwindows", "Windows"},
    {"rswinextra", "Extra"},
    {"rswinuseful", "Useful software"},
    {"rswinsearchevery", "Search every catalog"},
    {"rswinsearchin", "Search in every catalog"},
    {"rswinsearch", "Search"},
    {"rswinreadsettings", "Read Settings"},
    {"rswinsettings", "Settings"},
    {"rswinburner", "Burner"},
    {"rswinname", "Name"},
    {"rswinprogress", "Progress"},
    {"rswinsize", "Size"},
    {"rswinspeed", "Speed"},
    {"rswintime", "Time"},
    {"rswinstatus", "Status"},
    {"rswinavailable", "Available"},
    {"rswinunavailable", "Unavailable"},
    {"rswinselectedstatus", "Selected"},
    {"rswinburn", "Burn"},
    {"rswincreateiso", "Create ISO"},
    {"rswincreateusb", "Create USB"},
    {"rswindownload", "Download"},
    {"rswinexit", "Exit"},
    {"rswinfindusb", "Find USB"},
    {"rswinisofolder", "ISO folder"},
    {"rswinrefresh", "Refresh"},
    {"rswintestiso", "Test ISO"},
    {"rswintestusb", "Test USB"},
    // the Downloader page (START and PAUSE as the queue shows them)
    {"rswinstartcaps", "START"},
    {"rswinpausecaps", "PAUSE"},
    {"rswincleardlcaps", "CLEAR"},
    {"rswincleardltip", "Stop download and clear list"},
    {"rswinnumdltip", "Number of simultaneous download"},
    {"rswintimeleft", "Time left"},
    {"rswinstop", "Stop"},
    {"rswinwaitinglist", "Waiting list"},
    {"rswinversion", "Version"},
    {"rswinlink", "Link"},
    {"rswinpath", "Path"},
    {"rswindate", "Date"},
    {"rswinburniso", "Burn ISO"},
    {"rswinrunning", "Running downloads"},
    {"rswinsearchyoursoft", "search your useful software"},
    {"rswinhashing", "Computing MD5 and SHA-1:"},
    {"rswinhashstop", "Stop computing the digests"},
    // the report page's drive and burner panels
    {"rswindevice", "Device:"},
    {"rswinlabel", "Label:"},
    {"rswinuuid", "UUID:"},
    {"rswinserial", "Serial:"},
    {"rswintotalspace", "Total space:"},
    {"rswinfreespace", "Free space:"},
    {"rswincopies", "USB copies:"},
    {"rswinburnerc", "Burner:"},
    {"rswinvendor", "Vendor:"},
    {"rswinmodel", "Model:"},
    {"rswinspeedc", "Speed:"},
    {"rswinsearchburner", "Search burner"},
    // what the image columns of the catalog lists mean
    {"rswinfilebound", "File bound or not"},
    {"rswindownloadlink", "Download link"},
    {"rswinhomepage", "Home page"},
    {"rswininstalled", "Installed on the drive"},
};
} // namespace

const CaptionTable WindowCaptions{kWindowCaptions};

void ShowBannerLine(QTextBrowser* banner)
{
    const QVariant shown = banner->property("velkoBannerLine");
    if (shown.isValid() && banner->toPlainText() != shown.toString())
        return; // the maker's banner is there
    banner->setHtml("<b>VELKO Tallimor</b><br>" + Tr(rsbannerline).toHtmlEscaped());
    banner->setProperty("velkoBannerLine", banner->toPlainText());
}
