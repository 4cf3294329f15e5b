select "a", :v1, ? from "APP"."Mixed" where x = 'it''s' -- c
/