#pragma once
#include "mainwindow/models/catalog_model.h"

#include <QWidget>

class CatalogFilterProxy;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

// One catalog list with its filter row: status combo (<prefix>ComboSt),
// category combo (<prefix>ComboCat), search box (<prefix>Search), the
// selection count, the list view and, where the tab has one, its "Add"
// button. It shows the rows of its filter and tells the filter what the
// controls say; what a row's gestures do is the controller's.
class CatalogListBlock : public QWidget {
    Q_OBJECT
public:
    CatalogListBlock(CatalogList which, const QString& title, const char* prefix, const char* selectName,
                     const char* addName, QWidget* parent = nullptr);

    CatalogList Which() const { return which_; }
    void SetFilter(CatalogFilterProxy* filter);
    CatalogFilterProxy* Filter() const { return filter_; }

    QTreeView* View() const { return view_; }
    QComboBox* StatusCombo() const { return status_; }
    QComboBox* CategoryCombo() const { return category_; }
    QLineEdit* SearchBox() const { return search_; }
    QLabel* CountLabel() const { return count_; }
    QPushButton* AddButton() const { return add_; }

    // The loader's refill of the category combo: "Category" and the
    // categories, "Category" chosen.
    void SetCategoryItems(const QStringList& categories);
    void SetSearchHint(const QString& hint);
    // The category box's caption in the current language.
    void ShowCategoryCaption();
    // The "Installed" status item: added when the combo holds exactly four
    // items, removed when it holds five.
    void AddInstalledStatus();
    void RemoveInstalledStatus();

    // The tab's filter from its three controls (AVChange ..).
    void RunFilter();
    // The category combo's type-ahead, then the filter (AVComboCatChange ..).
    void CategoryChange();

signals:
    // A row of the model (not of the filter) was double-clicked.
    void rowDoubleClicked(int modelRow);
    // The current row changed; -1 when none is selected.
    void rowSelected(int modelRow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Every column at its design width for the list's font, then fitted to
    // the captions and the names.
    void ShowDesignWidths();
    void FitNameColumn();
    // Each header's caption stays whole (a longer translation, a larger font).
    void FitHeaders();

    CatalogList which_;
    int designNameWidth_ = 0;
    CatalogFilterProxy* filter_ = nullptr;
    QTreeView* view_ = nullptr;
    QComboBox* status_ = nullptr;
    QComboBox* category_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* add_ = nullptr;
    bool applying_ = false;
    QString lastCategoryText_; // what the combo showed after the last change
    QString lastTyped_;        // what the user had typed then
};
