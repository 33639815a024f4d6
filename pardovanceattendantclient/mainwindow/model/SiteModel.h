// The site as the console's lists show it: the one directory of the site's extensions, lines and
// groups, the status record of every extension and line, the rows of the extension tabs and of the
// lines list, and the lookups between a party and its row.
//
// Owned by the console's model and used on the window's thread only. The console settings it is
// given decide which extension list is the one in view (the three-tab layout).
#pragma once

#include "ExtensionData.h"
#include "LineData.h"
#include "RowIndex.h"
#include "RowList.h"
#include "SiteDirectory.h"

#include <array>
#include <set>
#include <unordered_map>

class CClientOptions;

// The number of extension tab types with lists of their own (0 all, 1 local, 2 remote, 3 ring
// groups); tab type 4 is the address book.
constexpr int EXTENSION_TAB_COUNT = 4;

class CSiteModel
{
public:
    explicit CSiteModel(const CClientOptions& options);

    // The one table of the site's extensions, lines and groups; the link fills it as it reads the
    // site, and a new link starts from an empty one.
    CSiteDirectory& GetSiteDirectory() { return m_siteDirectory; }
    const CSiteDirectory& GetSiteDirectory() const { return m_siteDirectory; }

    // The initial load has filled the lists; status changes are shown only from then on.
    bool IsInitialLoadFinished() const { return m_bInitialLoadFinished; }
    void SetInitialLoadFinished(bool finished) { m_bInitialLoadFinished = finished; }

    // The extension tab in view, and the tab whose list it shows (its own in the three-tab layout,
    // else the combined one).
    int GetCurrentView() const { return m_nCurrentView; }
    void SetCurrentView(int tabType) { m_nCurrentView = tabType; }
    int ViewTab() const;

    // ---- Rows.
    CRowList<CExtensionData>& GetExtensionListOfTab(int tabType);
    const CRowList<CExtensionData>& GetExtensionListOfTab(int tabType) const;
    // The list of the current tab.
    CRowList<CExtensionData>& GetExtensionList();
    CRowList<CLineData>& GetLinesList() { return m_linesList; }
    const CRowList<CLineData>& GetLinesList() const { return m_linesList; }
    // Where each extension and line sits in its list.
    CRowIndex& GetExtensionIndex(int tabType);
    CRowIndex& GetLineIndex() { return m_lineIndexMap; }
    // The image keys (group base + URL id) of the local extensions.
    std::set<int>& GetExtensionImageKeys() { return m_extensionImageKeys; }
    const std::set<int>& GetExtensionImageKeys() const { return m_extensionImageKeys; }

    // ---- Records.
    bool FindExtIndexFor(int tabType, int url, int& index) const;
    bool FindExtForIndex(int tabType, int index, int& url) const;
    CExtensionData GetExtensionMapData(int tabType, int url) const;
    CExtensionData GetExtensionData(int tabType, int index) const;
    void SetExtensionMapData(const CExtensionData& data);
    void InsertExtensionData(int tabType, int index, const CExtensionData& data);
    void SetExtensionData(int tabType, int index, const CExtensionData& data);
    void ReleaseExtensionData();
    bool FindLineIndexFor(int line, int& index) const;
    bool FindLineForIndex(int index, int& line) const;
    CLineData GetLineMapData(int line) const;
    CLineData GetLineData(int index) const;
    void SetLineMapData(const CLineData& data);
    void InsertLineData(int index, const CLineData& data);
    void SetLineData(int index, const CLineData& data);
    void ReleaseLineData();
    const std::unordered_map<int, CExtensionData>& GetExtensionMap() const { return m_extensionMap; }
    const std::unordered_map<int, CLineData>& GetLineMap() const { return m_lineMap; }
    // Every row and index emptied (a reload).
    void ClearRows();
    // Every row, record and index emptied, the directory too (the site is gone).
    void Clear();

    // ---- Names and states read from the directory and the records.
    CString GetExtensionName(int url) const;
    bool GetLineName(int line, CString& name) const;
    int GetLineType(int line) const;
    // The party's status carries the party of a call.
    bool HasCallInfoState(int party) const;
    // The status an extension's tooltip shows: its own, or for one not active that of its partner.
    CString GetExtensionStatusTextForTooltip(const CExtensionData& data) const;

private:
    const CClientOptions& m_options;
    CSiteDirectory m_siteDirectory;
    bool m_bInitialLoadFinished = false;
    int m_nCurrentView = 0;
    std::unordered_map<int, CExtensionData> m_extensionMap;
    std::array<CRowIndex, EXTENSION_TAB_COUNT> m_extensionIndexMaps;
    std::unordered_map<int, CLineData> m_lineMap;
    CRowIndex m_lineIndexMap;
    std::set<int> m_extensionImageKeys;
    std::array<CRowList<CExtensionData>, EXTENSION_TAB_COUNT> m_extensionLists;
    CRowList<CLineData> m_linesList;
};
