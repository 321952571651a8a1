// A product database to post into, for trying TEV by hand:
// productdb_runner PATH [vesk|brix|sorb] makes a new file at PATH.
#include "platform/error.h"
#include "tests/support/productdb/ProductDb.h"

#include <QCoreApplication>
#include <QMap>

#include <cstdio>

int main(int argc, char **argv)
{
    const QCoreApplication app(argc, argv);  // the database drivers need one
    const QMap<QString, ProductDb::Product> products = {{QStringLiteral("vesk"), ProductDb::Product::Vesk},
                                                        {QStringLiteral("brix"), ProductDb::Product::Brix},
                                                        {QStringLiteral("sorb"), ProductDb::Product::Sorb}};
    const QStringList args = QCoreApplication::arguments();
    const QString product = args.value(2, QStringLiteral("vesk"));
    if (args.size() < 2 || args.size() > 3 || !products.contains(product)) {
        std::fprintf(stderr, "usage: productdb_runner PATH [vesk|brix|sorb]\n");
        return 2;
    }
    try {
        ProductDb::create(args[1], products.value(product));
    } catch (const Platform::Error &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.description()));
        return 1;
    }
    return 0;
}
