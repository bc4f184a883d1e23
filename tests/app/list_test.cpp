#include <QTest>
class ListTest : public QObject { Q_OBJECT };
QTEST_MAIN(ListTest)
#include "list_test.moc"
