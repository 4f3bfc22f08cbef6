#pragma once
// Signing in to the maker's service for a document without windows (the
// command-line download, tests): the e-mail and password are verified, the
// service account of the answer becomes the active one with its password in the
// keychain, and the connect accounts the service knows are merged into the store
// with their background requests.

#include <QString>

#include <functional>
#include <memory>

class TarvekService;
class TVKDocument;

namespace service_sign_in {

// ok, or the reason it failed. Called once, on the main thread.
using Completion = std::function<void(bool ok, const QString& problem)>;

// Main thread; through the given client of the maker's service.
void signInAndSyncAccounts(const std::shared_ptr<TarvekService>& service, const std::shared_ptr<TVKDocument>& document,
                           const QString& email, const QString& password, Completion completion);

}  // namespace service_sign_in
