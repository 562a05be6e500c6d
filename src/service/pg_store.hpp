#pragma once
// The store for a service of many instances: one PostgreSQL database that
// every instance shares. Nothing read from it is kept between operations, so a
// load balancer may send any request to any instance.

#include <memory>
#include <string>
#include <string_view>

#include "service/store.hpp"

namespace svc {

// True for the addresses this store takes ("postgresql://…" or "postgres://…").
bool isPostgresUrl(std::string_view url);

// The address with any password replaced by "***", for log lines.
std::string redactedUrl(std::string_view url);

// Connects to the database at `url` (libpq's URI form, for example
// postgresql://user@host:5432/dbname) and creates or upgrades the schema.
// Throws StoreError when the server cannot be reached or the schema is of a
// newer version than this program knows. Connections lost later are made
// again on the next operation; the operation that lost one throws StoreError.
// Each store keeps at most 24 connections open, so a PostgreSQL server serves
// about max_connections / 24 instances.
std::unique_ptr<Store> openPostgresStore(const std::string& url);

}  // namespace svc
