#pragma once
#include <QIcon>
#include <QList>

// The images of the catalog rows, 18 x 16 pixels, by their place in the list.
enum CatalogIcon {
    IconEmpty = 0,     // not used on rows
    IconUnbound = 1,   // white prohibition sign on red: no file bound
    IconLink = 2,      // light download arrow on blue: a download link
    IconInstalled = 3, // waste bin on red: on the chosen drive
    IconGlobe = 4,     // globe on blue: every row
    IconNoLink = 5,    // red download arrow on blue: no download link
    IconBound = 6,     // white check mark on blue: a file is bound
};

inline constexpr int CatalogIconWidth = 18;
inline constexpr int CatalogIconHeight = 16;

// IconList: drawn once, by our own hand, at one and two times their size.
const QList<QIcon>& IconList();
