#include <QTest>
class TstOfflineReplay : public QObject { Q_OBJECT };
QTEST_MAIN(TstOfflineReplay)
#include "tst_offline_replay.moc"
