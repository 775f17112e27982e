"GameInfo"
{
}
