// The real korvila-server binary: options, exit codes, HTTPS, crash safety and SMTP.
#include "TestSupport.h"
#include "support/ServerProcess.h"
int placeholderProcessTest;
