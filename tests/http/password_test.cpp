// Passwords against bcrypt hashes made elsewhere (by the same crypt library's $2a$, $2b$ and
// $2y$ forms, at the lowest cost), and the checker that remembers good checks.
#include "platform/http/password.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dorvik::http {
namespace {

constexpr const char* kHashes[] = {
    "$2a$04$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv.",
    "$2b$04$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv.",
    "$2y$04$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv.",
};

TEST(Password, BcryptOfEachFormMatchesItsPasswordOnly) {
  for (const char* hash : kHashes) {
    EXPECT_TRUE(bcryptMatches("s3cret pass", hash)) << hash;
    const std::string wrongs[] = {"s3cret pas", "s3cret pass ", "S3cret pass", "", std::string("s3cret pass\0x", 13)};
    for (const std::string& wrong : wrongs) {
      EXPECT_FALSE(bcryptMatches(wrong, hash)) << hash << " " << wrong;
    }
  }
}

TEST(Password, OnlyBcryptHashesAreTaken) {
  for (const char* hash : kHashes) EXPECT_TRUE(isBcryptHash(hash));
  const std::string notBcrypt[] = {
      "",
      "s3cret pass",                                                    // the password itself
      "$1$abcdefgh$ABCDEFGHIJKLMNOPQRSTUV",                             // MD5 crypt
      "$6$salt$" + std::string(86, 'a'),                                // SHA-512 crypt
      "$2x$04$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv.",  // the flawed old form
      "$2b$03$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv.",  // cost below 4
      "$2b$32$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv.",  // cost above 31
      "$2b$04$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv",   // one short
      "$2b$04$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv.x",
      "$2b$04$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuU!.",
  };
  for (const std::string& h : notBcrypt) {
    EXPECT_FALSE(isBcryptHash(h)) << h;
    EXPECT_FALSE(bcryptMatches("s3cret pass", h)) << h;
  }
}

// The stand-in for a user that does not exist: the users' form and cost, and a salt that
// bcrypt takes, so that its check runs whole (at the lowest cost it is the hash of "nobody").
TEST(Password, StandInHashHasTheFormAndCostOfTheUsersHash) {
  const std::string likes[] = {kHashes[0], kHashes[1], kHashes[2],
                               "$2b$12$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv."};
  for (const std::string& like : likes) {
    const std::string standIn = standInHash(like);
    EXPECT_TRUE(isBcryptHash(standIn)) << standIn;
    EXPECT_EQ(standIn.substr(0, 7), like.substr(0, 7)) << standIn;
    EXPECT_NE(standIn.substr(7, 22), like.substr(7, 22)) << "a salt of its own";
  }
  for (const char* like : kHashes) EXPECT_TRUE(bcryptMatches("nobody", standInHash(like))) << like;
  EXPECT_EQ(standInHash("not a hash").substr(0, 7), "$2b$10$");
}

TEST(Password, CheckerRemembersAGoodCheckButNotForAnotherHashOrUser) {
  PasswordChecker checker;
  EXPECT_TRUE(checker.matches("alice", "s3cret pass", kHashes[1]));
  EXPECT_TRUE(checker.matches("alice", "s3cret pass", kHashes[1]));
  EXPECT_FALSE(checker.matches("alice", "wrong", kHashes[1]));
  EXPECT_FALSE(checker.matches("alice", "s3cret pass", "$2b$04$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv/"));
  // No hash: no check, whatever the password.
  EXPECT_FALSE(checker.matches("mallory", "s3cret pass", ""));
  EXPECT_FALSE(checker.matches("mallory", "", ""));
}

}  // namespace
}  // namespace dorvik::http
