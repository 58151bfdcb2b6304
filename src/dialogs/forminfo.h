#pragma once
#include "dialogs/dialog_look.h"

#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class UiPrompts;

// What the about box shows and where its link images lead.
struct InfoBoxData {
    QString homePageUrl;
    QString programVersion; // "3.4.2"
    // Catalog date texts as the readers keep them ("2016-05-12 10.30"), in
    // the order catalog set, antivirus, utility, linux, Windows, base entries.
    QStringList dates;
    QString facebookUrl, twitterUrl, linkedinUrl;
    QString mailAddress; // "mailto:..." or a bare address
};

// The about box: the program's name and version, the date of each catalog
// and of the payload VELKO_1, the maker's pages, the disclaimer, the
// credits and the dedication.
class TFormInfo : public TVelkoDialog {
    Q_OBJECT
public:
    TFormInfo(const QString& appDir, InfoBoxData data, UiPrompts& prompts, int firstPage = 0,
              QWidget* parent = nullptr);

    // The font size of the box: Settings/textsize of VELKO.ini less one;
    // 9 when the key is absent, 8 when it is not a number.
    static int InfoFontSize(const QString& appDir);
    // "QEB antivirus version: " and "2016-05-12 10.30" give
    // "QEB antivirus version:  12/05/2016 10:30"; a date that does not read
    // leaves the caption alone.
    static QString DatedCaption(const QString& caption, const QString& dateText);

    void ImageLinkClick();
    void ImageMailClick();
    void linkbfClick();
    void linktwClick();
    void linkedinClick();

protected:
    void FormShow() override;

private:
    void FormCreate();
    void SetFontSize();
    void Open(const QString& url);

    InfoBoxData data_;
    UiPrompts& prompts_;
    QTabWidget* pages_;
    QLabel* staticVersion_;
    QLabel* publisher_;
    QList<QLabel*> dateLabels_; // QEB, AVR, UTI, LNX, WIN, DER, VELKO_1
    QPlainTextEdit* memoDisc_;
    QPlainTextEdit* memoCr_;
    QLabel* labelVelko_;
    QPushButton* esciBtn_;
};
