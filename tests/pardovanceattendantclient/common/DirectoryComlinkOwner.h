// An owner of the console's protocol layer that keeps the site's directory itself, as the console's
// site model does: what the tests' and the fuzz harness's stand-ins for the console's link share.
#pragma once

#include "ComlinkOwner.h"
#include "SiteDirectory.h"

class CDirectoryComlinkOwner : public IComlinkOwner
{
public:
    bool IsInitialLoadFinished() const override { return m_bLoaded; }
    const CSiteDirectory& GetSiteDirectory() const override { return m_directory; }
    void LoadSiteDirectory(const SiteDirectoryLoad& load) override { m_directory.Load(load); }
    void UpdateDirectoryStatus(const ConsoleProtocol::SExtensionStatusChanged& changed) override
    {
        m_directory.Apply(changed);
    }
    void UpdateDirectoryStatus(const ConsoleProtocol::SLineStatusChanged& changed) override
    {
        m_directory.Apply(changed);
    }
    void ForgetOwnExtension() override { m_directory.ForgetOwnExtension(); }
    void OnConnectionFailed() override {}

    CSiteDirectory m_directory;
    bool m_bLoaded = false;

protected:
    // A status handed on after the load: the directory takes the record the layer read of it, as
    // the console's site model does.
    void ApplyStatus(const SLinkReadRecord& read)
    {
        if (read.extensionStatus)
            m_directory.Apply(*read.extensionStatus);
        if (read.lineStatus)
            m_directory.Apply(*read.lineStatus);
    }
};
