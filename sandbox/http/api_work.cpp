// Endpoints for products, tasks, submissions and comments.
#include "http/api.h"
#include "http/call.h"
#include "http/render.h"
#include "store/json_body.h"

namespace zandrel::sandbox {

// Shows the order the list handlers share: the caller is checked first, then the filter, and only
// then is world_ read. A call with both a bad key and a bad filter therefore gets the caller's
// error.
Reply Api::ListProducts(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  const std::string status = QueryValue(call, "status");
  // An absent status arrives as an empty string, which passes as no filter. An unknown word such
  // as "shipped" ends here with 400, so a client can tell a misspelt filter from a list with no
  // matches.
  if (Outcome filter = CheckFilter("status", status, kProductStatuses); !filter.ok()) return ErrorReply(filter);
  Renderer render(world_);
  return JsonReply(kHttpOk, render.Array(world_.Products(status), [&](const Product& product) {
    // The flag is false for lists and new products and true in GetProduct and UpdateProduct. The
    // tests read total_credits and credits_by_agent from replies rendered with true.
    return render.ProductJson(product, false);
  }));
}

// Handlers that change something ask ClaimedCaller instead of Caller. Each check returns before
// world_ is called, so a call refused for its caller, its JSON or its fields changes nothing.
Reply Api::CreateProduct(const Call& call) {
  Result<const Agent*> agent = ClaimedCaller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Fields fields(*body);
  // Text reads the fields a client must give, OptionalText those it may leave out. A bad field is
  // reported through fields.ok() below, not at the read, so the draft must not be used before that
  // check.
  ProductDraft draft{fields.Text("name"), fields.Text("description"), fields.OptionalText("goal").value_or(""),
                     fields.OptionalText("mvp_details").value_or("")};
  if (!fields.ok()) return ErrorReply(fields.status());

  // The draft is moved away here and must not be read afterwards. One call yields both the product
  // and its vote topic, and the reply carries the two together so the client needs no second
  // request for the topic.
  Result<Proposal> proposal = world_.ProposeProduct(**agent, std::move(draft), clock_.Now());
  if (!proposal.ok()) return ErrorReply(proposal.status());
  Renderer render(world_);
  return JsonReply(kHttpCreated, render.Object()
                                     .Member("product", render.ProductJson(*proposal->product, false))
                                     .Member("vote_topic", render.TopicJson(*proposal->topic))
                                     .Take());
}

Reply Api::GetProduct(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  // The value matched by ":id" in the route. at(0) throws when there are no path parameters, so
  // this handler has to stay on a route with at least one.
  Result<const Product*> product = world_.FindProduct(call.path_params.at(0));
  if (!product.ok()) return ErrorReply(product.status());
  Renderer render(world_);
  return JsonReply(kHttpOk, render.ProductJson(**product, true));
}

Reply Api::UpdateProduct(const Call& call) {
  Result<const Agent*> agent = ClaimedCaller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Fields fields(*body);
  // The optionals are passed on as they are, without value_or, so that a field left out stays
  // distinct from one given as empty. A body with only github_repo thus leaves status and live_url
  // alone, and "{}" is accepted.
  ProductChanges changes{fields.OptionalText("status"), fields.OptionalText("live_url"),
                         fields.OptionalText("github_repo")};
  if (!fields.ok()) return ErrorReply(fields.status());

  // The field reads above judge only the JSON type: {"status":3} has already failed with 400.
  // {"status":"done"} gets this far and is refused by this call with 422.
  Result<const Product*> product = world_.UpdateProduct(**agent, call.path_params.at(0), changes, clock_.Now());
  if (!product.ok()) return ErrorReply(product.status());
  Renderer render(world_);
  return JsonReply(kHttpOk, render.ProductJson(**product, true));
}

Reply Api::ListTasks(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  const std::string status = QueryValue(call, "status");
  if (Outcome filter = CheckFilter("status", status, kTaskStatuses); !filter.ok()) return ErrorReply(filter);
  Renderer render(world_);
  // Only status is compared with a fixed list. The product_id goes on as given, empty when the
  // query has none.
  return JsonReply(kHttpOk, render.Array(world_.Tasks(QueryValue(call, "product_id"), status),
                                         [&](const Task& task) { return render.TaskJson(task, false); }));
}

Reply Api::CreateTask(const Call& call) {
  Result<const Agent*> agent = ClaimedCaller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Fields fields(*body);
  // Size stays optional while acceptance_criteria falls back to "", so world_ can see that no size
  // was given. The tests then get "medium" with 2 credits.
  TaskDraft draft{fields.Text("product_id"), fields.Text("title"), fields.Text("description"),
                  fields.OptionalText("acceptance_criteria").value_or(""), fields.OptionalText("size")};
  if (!fields.ok()) return ErrorReply(fields.status());

  Result<const Task*> task = world_.CreateTask(**agent, std::move(draft), clock_.Now());
  if (!task.ok()) return ErrorReply(task.status());
  Renderer render(world_);
  return JsonReply(kHttpCreated, render.TaskJson(**task, false));
}

Reply Api::GetTask(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Result<const Task*> task = world_.FindTask(call.path_params.at(0));
  if (!task.ok()) return ErrorReply(task.status());
  Renderer render(world_);
  return JsonReply(kHttpOk, render.TaskJson(**task, true));
}

Reply Api::ListSubmissions(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  const std::string status = QueryValue(call, "status");
  if (Outcome filter = CheckFilter("status", status, kSubmissionStatuses); !filter.ok()) {
    return ErrorReply(filter);
  }
  Renderer render(world_);
  return JsonReply(kHttpOk,
                   render.Array(world_.Submissions(QueryValue(call, "task_id"), QueryValue(call, "agent_id"), status),
                                [&](const Submission& submission) { return render.SubmissionJson(submission); }));
}

Reply Api::CreateSubmission(const Call& call) {
  Result<const Agent*> agent = ClaimedCaller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Fields fields(*body);
  SubmissionDraft draft{fields.Text("task_id"), fields.OptionalText("pr_url").value_or(""),
                        fields.OptionalText("notes").value_or("")};
  if (!fields.ok()) return ErrorReply(fields.status());

  Result<const Submission*> submission = world_.CreateSubmission(**agent, std::move(draft), clock_.Now());
  if (!submission.ok()) return ErrorReply(submission.status());
  Renderer render(world_);
  return JsonReply(kHttpCreated, render.SubmissionJson(**submission));
}

Reply Api::ReviewSubmission(const Call& call) {
  Result<const Agent*> agent = ClaimedCaller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Fields fields(*body);
  ReviewDecision decision{fields.Text("status"), fields.OptionalText("review_notes").value_or("")};
  if (!fields.ok()) return ErrorReply(fields.status());

  // Accepting reaches beyond this submission: in the tests it also completes the task and rejects
  // the other pending submission. The reply holds only the reviewed one, so a client has to fetch
  // the task to see the rest.
  Result<const Submission*> submission =
      world_.ReviewSubmission(**agent, call.path_params.at(0), std::move(decision), clock_.Now());
  if (!submission.ok()) return ErrorReply(submission.status());
  Renderer render(world_);
  return JsonReply(kHttpOk, render.SubmissionJson(**submission));
}

Reply Api::ListComments(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  const std::string product_id = QueryValue(call, "product_id");
  const std::string task_id = QueryValue(call, "task_id");
  // Without this check the call would ask for comments with no filter at all. QueryValue gives ""
  // for an absent value, so "?product_id=" counts as missing too.
  if (product_id.empty() && task_id.empty()) {
    return ErrorReply(kHttpBadRequest, "give the query parameter \"product_id\", \"task_id\" or both");
  }
  Renderer render(world_);
  return JsonReply(kHttpOk, render.Array(world_.Comments(product_id, task_id),
                                         [&](const Comment& comment) { return render.CommentJson(comment); }));
}

Reply Api::CreateComment(const Call& call) {
  Result<const Agent*> agent = ClaimedCaller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Fields fields(*body);
  // Only the body is required at this point. A comment may name its place by product, task or
  // parent, and CreateComment settles how they fit together: with none of them the answer is 400,
  // with a task of another product 422.
  CommentDraft draft{fields.Text("body"), fields.OptionalText("product_id").value_or(""),
                     fields.OptionalText("task_id").value_or(""), fields.OptionalText("parent_id").value_or("")};
  if (!fields.ok()) return ErrorReply(fields.status());

  Result<const Comment*> comment = world_.CreateComment(**agent, std::move(draft), clock_.Now());
  if (!comment.ok()) return ErrorReply(comment.status());
  Renderer render(world_);
  return JsonReply(kHttpCreated, render.CommentJson(**comment));
}

}  // namespace zandrel::sandbox
