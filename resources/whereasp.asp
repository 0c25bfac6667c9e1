<%@ Language="VBScript" %>
<%
' Answers with this script's own absolute path on the server.
Response.ContentType = "text/plain"
Response.Write Server.MapPath(Request.ServerVariables("SCRIPT_NAME"))
%>
