#include "core/records.h"

CategoryList MakeCategories(const QStringList& list) { return std::make_shared<const QStringList>(list); }

SoftwarePtr CloneSoftware(const Software& source)
{
    auto clone = std::make_shared<Software>(source);
    // QList copies share storage until written; force our own rule storage now
    // so that nothing of the source's list outlives it inside the clone.
    clone->Rules = QList<Rule>(source.Rules.cbegin(), source.Rules.cend());
    return clone;
}
