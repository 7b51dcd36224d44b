// The connection page's suggestions: the merge of every peer source, the IDs to ask about, and
// the application of the core's online answers.
#pragma once

#include "models/peer.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

using SharedPeer = std::shared_ptr<Peer>;
using SharedPeers = std::vector<SharedPeer>;

// One copy per ID, the first source naming it giving the record, online when any source says so;
// recent IDs without a record come last as bare records.
SharedPeers mergeAutocompletePeers(const std::vector<Peer>& abPeers, const std::vector<Peer>& groupPeers,
                                   const std::vector<Peer>& lanPeers, const std::vector<Peer>& recentPeers,
                                   const QStringList& recentIds);
// The first 20 distinct, non-empty IDs.
QStringList autocompleteOnlineQueryIds(const SharedPeers& peers);
// Online IDs win over offline ones; true when a flag changed.
bool updateAutocompletePeerOnlineStates(const SharedPeers& peers, const QSet<QString>& onlines,
                                        const QSet<QString>& offlines);
// "a,b,,c" gives {a, b, c}; no trimming.
QSet<QString> splitPeerIds(const QString& text);
// The typed text as the suggestions search it: blanks removed when that is a number, lower-cased.
QString autocompleteQuery(const QString& text);
