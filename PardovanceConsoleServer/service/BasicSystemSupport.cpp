/*
 * Fills the system description from uname, or gives "Unknown" and an empty service pack when that
 * call fails.
 */
#include "BasicSystemSupport.h"

#include <sys/utsname.h>

void CBasicSystemSupport::DescribeSystem(CString& version, CString& servicePack)
{
    struct utsname name;
    if (uname(&name) != 0)
    {
        version = "Unknown";
        servicePack = "";
        return;
    }
    version = std::string(name.sysname) + " " + name.release;
    servicePack = name.version;
}
