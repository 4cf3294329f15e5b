DELIMITER $$
create procedure p() begin select 1; end$$
DELIMITER ;
select /*!40101 a, */ b from t where x = ? -- c
;insert into t values (1,/*!50705 0xCAFE,*/ _utf8mb4'x')