create procedure p() begin select 1; case when 1 then begin end; end case; end;
select a into @x from t for update of t skip locked;
select 1 intersect select 2 window w as (order by a)