-- Object metadata of the local storage service (the bytes live under <data>/storage/<bucket>/).
-- Applied at every start; idempotent. Only the server's own connection uses it: API callers
-- reach objects through /storage/v1, never through REST.
CREATE SCHEMA IF NOT EXISTS corvane_storage;
REVOKE ALL ON SCHEMA corvane_storage FROM PUBLIC;

CREATE TABLE IF NOT EXISTS corvane_storage.objects (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  bucket_id text NOT NULL,
  name text NOT NULL,
  owner uuid,
  content_type text NOT NULL,
  cache_control text NOT NULL,
  size bigint NOT NULL,
  etag text NOT NULL,
  user_metadata jsonb,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (bucket_id, name)
);

-- Tokens of signed upload addresses that have stored their object: an address stores once.
CREATE TABLE IF NOT EXISTS corvane_storage.spent_upload_tokens (
  id text PRIMARY KEY,
  expires_at timestamptz NOT NULL
);
