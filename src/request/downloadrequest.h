#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "failurecauses.h"
#include "job.h"
#include "mediafetch.h"
#include "moduletoolupdate.h"
#include "toolpaths.h"
#include "toolreadiness.h"

class MediaCheck;
class MessagePresenter;
class StagedMedia;
struct Message;

// What the requests of one run share: the seams, what was learned of the tools in place, and
// whether the user said No to current tools (then nothing is asked before a request again).
struct RequestSession
{
    using ToolLocator = std::function<ToolPaths()>;
    // Makes the fetch of current tools; by default one from the real release pages, through the
    // tool-update module, which only a fetch loads.
    using UpdateFactory = std::function<std::unique_ptr<ModuleToolUpdate>(const QList<Tool> &tools)>;

    MessagePresenter &messages;
    ToolLocator locateTools;
    UpdateFactory makeToolUpdate;
    ToolReadiness readiness{};
    bool offerDeclined = false;
};

// One press of Download, as one sequential job: learn what the tools in place can serve, offer
// current tools where they cannot serve it, fetch them on Yes, fetch the media, check the result,
// and tell the user. Each part is a job of its own, started when the one before has ended.
//
// The offer comes before the request where its tools cannot serve it, and the request then runs
// with the fetched tools after Yes, with those there were after No. Where a failure calls for the
// offer and none was made yet, the offer follows the failure's box, and after Yes the request
// runs once more. Every box opens over a window that shows nothing running: concluded() comes
// first, started() again when work goes on.
//
// cancel() ends the part that runs and tells the user, in the part's own words where it has some
// ("nothing in the tool folders was changed"); abandon() ends it and tells nothing (the window is
// going away). The result is the last outcome the user was told.
class DownloadRequest : public Job
{
    Q_OBJECT

public:
    // The inputs as the user typed them: the address and the folder without the spaces and line
    // breaks pasted around them, none of them empty.
    struct Inputs
    {
        QString url;
        QString format_choice;
        QString save_folder;
    };

    DownloadRequest(const Inputs &inputs, RequestSession &session, QObject *parent = nullptr);
    ~DownloadRequest() override;

    void start() override;

Q_SIGNALS:
    // Work began or went on; concluded(): nothing of it runs now, and a box follows.
    void started();
    void concluded();
    void progress(MediaFetch::Stage stage, int percent);
    void toolProgress(Tool tool, int percent);

protected:
    void doCancel() override;

private:
    enum class OfferMade { No, BeforeTheRequest, AfterAFailure };

    void decide();
    void makeOffer(OfferMade when);
    void onOfferAnswered(bool yes);
    void onToolsFetched(ModuleToolUpdate &update);
    // The fetch of the media with the tools in place, of the address, into the folder, in the format.
    void download_video();
    void onFetched(MediaFetch &fetch);
    void check(const QString &result, const QString &download, void (DownloadRequest::*then)(MediaCheck &));
    void onChecked(MediaCheck &check);
    void onDownloadChecked(MediaCheck &check);
    // Tells the user how the request ended, then ends it, or offers tools first where the failure
    // calls for that.
    void conclude(const JobResult &result, const QString &savedFile = {}, const QString &note = {});
    void tell(const Message &message, std::function<void()> then);
    void finish();

    Inputs m_inputs;
    RequestSession &m_session;
    ToolPaths m_tools;
    OfferMade m_offer = OfferMade::No;
    std::optional<FailureCauses::Diagnosis> m_diagnosis;
    std::shared_ptr<StagedMedia> m_staged;
    JobResult m_fetchResult;
    QString m_fetchNote; // what the Success box says of the fetched file
    QString m_candidate; // a download of a failed fetch, being checked
    JobResult m_told;    // the last outcome the user was told
};
