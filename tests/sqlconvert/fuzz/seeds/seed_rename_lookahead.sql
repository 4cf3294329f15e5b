DELIMITER ,
create procedure p() begin select 1; end$$
rename table a to b, c to d