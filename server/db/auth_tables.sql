-- corvane-server's own auth storage, applied on every start after the platform shim.
-- Idempotent. Users stay in auth.users (as on a hosted project); sessions, refresh tokens
-- (hashed), one-time link tokens (hashed) and the mail outbox live in corvane_auth, which no
-- API role can reach.

CREATE SCHEMA IF NOT EXISTS extensions;
CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA extensions;

CREATE SCHEMA IF NOT EXISTS auth;
CREATE TABLE IF NOT EXISTS auth.users (id uuid PRIMARY KEY);
ALTER TABLE auth.users
  ADD COLUMN IF NOT EXISTS aud varchar(255),
  ADD COLUMN IF NOT EXISTS role varchar(255),
  ADD COLUMN IF NOT EXISTS email varchar(255),
  ADD COLUMN IF NOT EXISTS encrypted_password varchar(255),
  ADD COLUMN IF NOT EXISTS email_confirmed_at timestamptz,
  ADD COLUMN IF NOT EXISTS confirmation_sent_at timestamptz,
  ADD COLUMN IF NOT EXISTS recovery_sent_at timestamptz,
  ADD COLUMN IF NOT EXISTS last_sign_in_at timestamptz,
  ADD COLUMN IF NOT EXISTS raw_app_meta_data jsonb,
  ADD COLUMN IF NOT EXISTS raw_user_meta_data jsonb,
  ADD COLUMN IF NOT EXISTS created_at timestamptz DEFAULT now(),
  ADD COLUMN IF NOT EXISTS updated_at timestamptz DEFAULT now(),
  ADD COLUMN IF NOT EXISTS is_anonymous boolean DEFAULT false;
CREATE UNIQUE INDEX IF NOT EXISTS users_email_lower_key ON auth.users (lower(email));

CREATE SCHEMA IF NOT EXISTS corvane_auth;
REVOKE ALL ON SCHEMA corvane_auth FROM PUBLIC;

CREATE TABLE IF NOT EXISTS corvane_auth.sessions (
  id uuid PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  amr_method text NOT NULL DEFAULT 'password',
  amr_at bigint NOT NULL DEFAULT extract(epoch FROM now())::bigint,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS sessions_user_idx ON corvane_auth.sessions (user_id);

-- Only the SHA-256 of a refresh token is kept; a rotated token stays as revoked so that its
-- reuse can be told apart from an unknown token.
CREATE TABLE IF NOT EXISTS corvane_auth.refresh_tokens (
  id bigserial PRIMARY KEY,
  token_hash text NOT NULL UNIQUE,
  session_id uuid NOT NULL REFERENCES corvane_auth.sessions(id) ON DELETE CASCADE,
  revoked boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS refresh_tokens_session_idx ON corvane_auth.refresh_tokens (session_id);

-- E-mailed links (token_hash) and their 6-digit codes (code_hash), both hashed.
CREATE TABLE IF NOT EXISTS corvane_auth.one_time_tokens (
  id bigserial PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  kind text NOT NULL CHECK (kind IN ('signup', 'recovery')),
  token_hash text NOT NULL UNIQUE,
  code_hash text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL
);
CREATE INDEX IF NOT EXISTS one_time_tokens_user_idx ON corvane_auth.one_time_tokens (user_id, kind);

CREATE TABLE IF NOT EXISTS corvane_auth.mail_outbox (
  id bigserial PRIMARY KEY,
  recipient text NOT NULL,
  subject text NOT NULL,
  body text NOT NULL,
  file_name text,
  created_at timestamptz NOT NULL DEFAULT now()
);
