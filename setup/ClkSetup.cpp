/*
 * Wires the setup menu hooks to their screens: when a hook is called, it opens its form through
 * AppMain::OneScreen, centred. The program link from CmdWalk is installed after every hook has
 * been set.
 */
#include "setup/ClkSetup.h"

#include "app/MainHooks.h"
#include "app/Screen.h"
#include "setup/CmdWalk.h"
#include "setup/frmContPollMsg.h"
#include "setup/frmDldFile.h"
#include "setup/frmFuncKeyStp.h"
#include "setup/frmStdClkMsg.h"
#include "setup/frmStpClkParm.h"

namespace ClkSetup {

void InstallHooks()
{
    MainHooks::Setup &h = MainHooks::setup();
    h.showClockParameters = [] { AppMain::OneScreen<frmStpClkParm>::show(AppMain::Centred); };
    h.showFunctionKeys = [] { AppMain::OneScreen<frmFuncKeyStp>::show(AppMain::Centred); };
    h.showClockMessages = [] { AppMain::OneScreen<frmStdClkMsg>::show(AppMain::Centred); };
    h.showContPollMessages = [] { AppMain::OneScreen<frmContPollMsg>::show(AppMain::Centred); };
    h.showCreateCmdFile = [] { AppMain::OneScreen<frmDldFile>::show(AppMain::Centred); };
    CmdWalk::InstallProgramLink();
}

} // namespace ClkSetup
