#include "fuzz_support.h"

// Console logging would drown the fuzzer's own output; the application log is still kept.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}
